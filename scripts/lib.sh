# Shared by the end-to-end tests, the demo, the screenshot and the bench; sourced inside private network and mount
# namespaces (see enter_namespaces), where it lays out a small world on loopback: the
# panel's and the echo page's host names in a hosts file bind-mounted over /etc/hosts, a test
# CA as the only trusted root, and both stand-ins on port 443 of their own addresses.

E2E_DOMAIN=my-home.example
E2E_SHOP=shop.my-home.example
E2E_PASSWORD='s3cret &=%~ pass'
E2E_DOMAIN_ID=222222222
E2E_OLD_IP=198.51.100.2
E2E_NEW_IP=203.0.113.7

# cache_value BUILD_DIR NAME: the value the build's CMake cache holds for NAME.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" 2>/dev/null | head -n 1; }

# The names the build calls, from its CMake cache: the world must answer the program's own
# configured hosts. Sets PANEL_HOST/PORT, ECHO_HOST/PORT/PATH, PROVIDER and HOME_SITE.
read_build_config() {
  local panel_url echo_url
  panel_url=$(cache_value "$1" ControlPanelBaseURL)
  echo_url=$(cache_value "$1" ExternalIPEchoURL)
  PROVIDER=$(cache_value "$1" ProviderSiteName)
  HOME_SITE=$(cache_value "$1" HomeSiteName)
  : "${panel_url:=https://admin.velmora.example}" "${echo_url:=https://ip.brinkwell.example}"
  : "${PROVIDER:=Velmora}" "${HOME_SITE:=brinkwell.example}"
  split_url "$panel_url" && PANEL_HOST=$URL_HOST PANEL_PORT=$URL_PORT || return 1
  split_url "$echo_url" && ECHO_HOST=$URL_HOST ECHO_PORT=$URL_PORT ECHO_PATH=$URL_PATH || return 1
  if [ "$PANEL_HOST" = "$ECHO_HOST" ]; then
    echo "The stand-ins need the panel and the echo page on different host names" >&2
    return 1
  fi
}

# split_url https://HOST[:PORT][/PATH]: sets URL_HOST, URL_PORT (443 by default) and URL_PATH.
split_url() {
  local rest=${1#https://}
  if [ "$rest" = "$1" ]; then
    echo "The stand-ins answer HTTPS only, not $1" >&2
    return 1
  fi
  local authority=${rest%%/*}
  local path=${rest:${#authority}}
  path=${path%%\?*}
  URL_PATH=${path:-/}
  URL_HOST=${authority%%:*}
  URL_PORT=443
  [ "$authority" = "$URL_HOST" ] || URL_PORT=${authority#*:}
  URL_HOST=$(printf '%s' "$URL_HOST" | tr '[:upper:]' '[:lower:]')
}

# Re-runs the calling script inside new namespaces unless it already is. E2E_REAL_UID keeps
# who started it: under unshare -r everyone is root, but only real root can change users.
enter_namespaces() {
  if [ -z "${E2E_INSIDE:-}" ]; then
    local user=()
    [ "$(id -u)" -eq 0 ] || user=(-r)
    E2E_REAL_UID=$(id -u) E2E_INSIDE=1 exec unshare "${user[@]}" --net --mount --fork bash "$0" "$@"
  fi
}

# need_root WHAT "$@": a test that needs real root (WHAT says for what) re-runs itself through
# sudo when sudo asks no password, and is otherwise skipped (ctest's status 77), saying how.
need_root() {
  local what=$1; shift
  [ "$(id -u)" = 0 ] && return 0
  if command -v sudo > /dev/null && sudo -n true 2> /dev/null; then
    exec sudo -n "$(realpath "$0")" "$@"
  fi
  echo "SKIPPED: $(basename "$0") needs root ($what): run make test as root, or as a user whose sudo asks no password"
  exit 77
}

# copy_tree TREE DEST: the files git knows in TREE, uncommitted changes and new files it does
# not ignore included (outside a checkout, all but the build folders), into DEST.
copy_tree() {
  if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -xf - -C "$2"
  else
    tar -C "$1" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$2"
  fi
}

# debian_root SUITE DIR MIRROR [DEBOOTSTRAP OPTION...]: a root of SUITE made with debootstrap
# once and kept. It is made in DIR.new and renamed when complete, so one that an interrupted
# run left half-made is made again; debootstrap mounts in the new root, so it runs in a mount
# namespace of its own, and an interruption leaves no mount behind.
debian_root() {
  local suite=$1 dir=$2 mirror=$3
  shift 3
  [ -d "$dir" ] && return 0
  rm -rf --one-file-system "$dir.new"
  unshare --mount --propagation private debootstrap "$@" "$suite" "$dir.new" "$mirror" &&
    mv "$dir.new" "$dir"
}

# overlay_root LOWER DIR: a copy-on-write view of LOWER at DIR/root, its changes in DIR/upper,
# for chroot: the machine's /proc and /dev, and an empty /run (no systemd runs in there,
# whatever the machine has). Mounted in the caller's mount namespace.
overlay_root() {
  mkdir -p "$2"/{upper,scratch,root}
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/scratch" "$2/root"
  mount --rbind /proc "$2/root/proc"
  mount --rbind /dev "$2/root/dev"
  mount -t tmpfs tmpfs "$2/root/run"
}

# world_into ROOT: the world's host names and test CA (see world_up) in a root that chroot enters.
world_into() {
  mkdir -p "$1/etc/ssl/certs" && touch "$1/etc/hosts" "$1/etc/nsswitch.conf"
  mount --bind "$WORK/hosts" "$1/etc/hosts"
  mount --bind "$WORK/nsswitch.conf" "$1/etc/nsswitch.conf"
  mount --bind "$WORK/certs/store" "$1/etc/ssl/certs"
}

world_up() {
  BUILD=$1
  read_build_config "$BUILD" || return 1
  WORK=$(mktemp -d /tmp/updater-e2e-XXXXXX)
  trap world_down EXIT
  ip link set lo up
  "$(dirname "${BASH_SOURCE[0]}")/../tests/support/make-test-certs" "$WORK/certs" "$PANEL_HOST" "$ECHO_HOST"
  PREAMBLE=$'127.0.0.1\tlocalhost\n'"127.0.0.1	$PANEL_HOST"$'\n'"127.0.0.2	$ECHO_HOST"$'\n'
  printf '%s%s\t%s\n%s\t%s\n' "$PREAMBLE" 198.51.100.1 "$E2E_SHOP" "$E2E_OLD_IP" "$E2E_DOMAIN" > "$WORK/hosts"
  echo "hosts: files" > "$WORK/nsswitch.conf"
  mount --bind "$WORK/hosts" /etc/hosts
  mount --bind "$WORK/nsswitch.conf" /etc/nsswitch.conf
  mount --bind "$WORK/certs/store" /etc/ssl/certs
  : > "$WORK/journal"
}

world_down() {
  stop_standins
  [ -n "${WORK:-}" ] && rm -rf "$WORK"
}

# start_standins [panel options...] [-- echo options...]: both stand-ins, each with the
# certificate PANEL_CERT or ECHO_CERT names (server, rogue, wronghost, expired, sha1, rsa1536,
# md5; server by default); "none" leaves that one down.
start_standins() {
  stop_standins
  local panel_args=() echo_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do panel_args+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  echo_args=("$@")
  local panel_cert=${PANEL_CERT:-server} echo_cert=${ECHO_CERT:-server} i pid
  # The logs exist before the stand-ins start, so the readiness check never looks for a
  # file that its writer has not opened yet.
  : > "$WORK/panel.log"
  : > "$WORK/echo.log"
  if [ "$panel_cert" != none ]; then
    "$BUILD/standins/control-panel" --listen 127.0.0.1 --port "$PANEL_PORT" \
      --cert "$WORK/certs/$panel_cert.pem" --key "$WORK/certs/$panel_cert.key" \
      --account "$E2E_DOMAIN" "$E2E_PASSWORD" \
      --domain "$E2E_SHOP" 111111111 198.51.100.1 \
      --domain "$E2E_DOMAIN" "$E2E_DOMAIN_ID" "$(current_address)" \
      --hosts-file "$WORK/hosts" --hosts-preamble "$PREAMBLE" --journal "$WORK/journal" \
      "${panel_args[@]}" >> "$WORK/panel.log" 2>&1 &
    PANEL_PID=$!
  else
    echo listening > "$WORK/panel.log"
  fi
  if [ "$echo_cert" != none ]; then
    "$BUILD/standins/echo-page" --listen 127.0.0.2 --port "$ECHO_PORT" --path "$ECHO_PATH" \
      --cert "$WORK/certs/$echo_cert.pem" --key "$WORK/certs/$echo_cert.key" \
      --address "$E2E_NEW_IP" "${echo_args[@]}" >> "$WORK/echo.log" 2>&1 &
    ECHO_PID=$!
  else
    echo listening > "$WORK/echo.log"
  fi
  for i in $(seq 200); do
    grep -q listening "$WORK/panel.log" && grep -q listening "$WORK/echo.log" && return 0
    for pid in ${PANEL_PID:-} ${ECHO_PID:-}; do kill -0 "$pid" 2>/dev/null || break 2; done
    sleep 0.05
  done
  echo "stand-ins did not start:"; cat "$WORK/panel.log" "$WORK/echo.log"; return 1
}

stop_standins() {
  local pid
  for pid in ${PANEL_PID:-} ${ECHO_PID:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  PANEL_PID= ECHO_PID=
  return 0
}

# What the system resolver says the domain points at now.
current_address() { getent hosts "${1:-$E2E_DOMAIN}" | awk '{print $1; exit}'; }

journal_count() { wc -l < "$WORK/journal"; }

# run_updater ARGS...: runs the built program with no display (plus the variables of the
# RUN_ENV array), standard input from the file RUN_STDIN (none by default), killed after
# RUN_LIMIT seconds (90); sets RC, OUT and ERR. The program is the background job itself,
# so /proc/$UPDATER_PID is its own, and no other process holds its arguments.
run_updater() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${RUN_ENV[@]}" \
    "$BUILD/app/BrinkwellDomainUpdater" "$@" < "${RUN_STDIN:-/dev/null}" > "$WORK/stdout" \
    2> "$WORK/stderr" &
  UPDATER_PID=$!
  (timeout "${RUN_LIMIT:-90}" tail -s 0.1 --pid="$UPDATER_PID" -f /dev/null ||
    kill -KILL "$UPDATER_PID") 2>/dev/null &
  local watchdog=$!
  [ -n "${ON_RUNNING:-}" ] && "$ON_RUNNING"
  RC=0
  wait "$UPDATER_PID" || RC=$?
  wait "$watchdog"
  OUT=$(cat "$WORK/stdout")
  ERR=$(cat "$WORK/stderr")
}
RUN_ENV=()
