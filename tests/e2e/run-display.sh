#!/usr/bin/env bash
# run-display.sh BUILD_DIR [CASE]: unattended runs of the built program with a display (Xvfb)
# that meet errors: every box also goes to standard error, closes itself, and the run ends
# with the status a scheduler expects. Without CASE it runs every case in parallel, each in
# namespaces of its own.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
CASES=(echo_error failed_post window_class slow_name_server dropping_name_servers
       without_window_package)

if [ $# -lt 2 ]; then
  command -v Xvfb >/dev/null || { echo "display: Xvfb is not installed"; exit 1; }
  pids=() i=0
  for c in "${CASES[@]}"; do
    "$here/run-display.sh" "$1" "$c" > "/tmp/updater-display-$$-$c.log" 2>&1 &
    pids+=($!)
  done
  failed=0 passed=0
  for i in "${!CASES[@]}"; do
    wait "${pids[$i]}" && passed=$((passed + 1)) || failed=$((failed + 1))
    cat "/tmp/updater-display-$$-${CASES[$i]}.log"; rm -f "/tmp/updater-display-$$-${CASES[$i]}.log"
  done
  echo "display: $passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi

source "$here/../../scripts/lib.sh"
enter_namespaces "$@"
set -e
world_up "$(realpath "$1")"
set +e
CASE=$2

has() { [[ "$1" == *"$2"* ]]; }

# A display of this case's own: the socket folder is shared between namespaces.
n=$((100 + $$ % 400))
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
XVFB_PID=$!
NS_PIDS=()
trap 'kill $XVFB_PID ${NS_PIDS[*]} 2>/dev/null; world_down' EXIT
for i in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done

# run_windowed ARGS...: sets RC, ERR and SECONDS_TAKEN.
run_windowed() {
  local start=$(date +%s)
  DISPLAY=":$n" XDG_RUNTIME_DIR="$WORK" timeout 120 "$BUILD/app/BrinkwellDomainUpdater" "$@" \
    > /dev/null 2> "$WORK/stderr"
  RC=$?
  SECONDS_TAKEN=$(( $(date +%s) - start ))
  ERR=$(cat "$WORK/stderr")
}
# name_servers DELAY_MS|drop ADDRESS...: the domain is looked up in DNS only, at name servers
# of this case's own on those addresses that answer after the delay, or never.
name_servers() {
  local mode=$1 a; shift
  printf '%s' "$PREAMBLE" > "$WORK/hosts"  # in place: the file is the bind-mounted /etc/hosts
  echo "hosts: files dns" > "$WORK/nsswitch.conf"
  : > "$WORK/resolv.conf"
  for a in "$@"; do
    if [ "$mode" = drop ]; then
      "$BUILD/standins/name-server" --listen "$a" --drop > /dev/null &
    else
      "$BUILD/standins/name-server" --listen "$a" --delay "$mode" \
        --answer "$E2E_DOMAIN" "$E2E_OLD_IP" > /dev/null &
    fi
    NS_PIDS+=($!)
    echo "nameserver $a" >> "$WORK/resolv.conf"
  done
  # Longer than the program's own limit, so only that limit can end a lookup that fails.
  echo "options timeout:20 attempts:1" >> "$WORK/resolv.conf"
  mount --bind "$WORK/resolv.conf" /etc/resolv.conf
  sleep 0.2
}
# ping_during_lookup SECONDS: runs the update in the background, pings its window for
# SECONDS once it shows, and waits for the run's end; sets RC, ERR, SECONDS_TAKEN and PING_MS
# (the longest the window took to answer, or "none" when no window showed).
ping_during_lookup() {
  local start=$(date +%s) window= i
  DISPLAY=":$n" XDG_RUNTIME_DIR="$WORK" timeout 120 "$BUILD/app/BrinkwellDomainUpdater" \
    "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID" > /dev/null 2> "$WORK/stderr" &
  local pid=$!
  # Up to a minute for the window: a sanitizer build on a busy machine is slow to show it.
  for i in $(seq 1200); do
    window=$(DISPLAY=":$n" xwininfo -root -tree 2>/dev/null | grep -F "\"$CAPTION\"" | awk '{print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.05
  done
  PING_MS=none
  [ -n "$window" ] && PING_MS=$("$BUILD/tests/x-ping" "$n" "$window" "$1" || echo "failed $?")
  wait "$pid"; RC=$?
  SECONDS_TAKEN=$(( $(date +%s) - start ))
  ERR=$(cat "$WORK/stderr")
}
CAPTION="Brinkwell's Dynamic DNS Updater for $PROVIDER"
# A window blocked by the lookup answers only when it ends (5 s, or 30 s); a busy machine may
# delay one answer by a little, never by seconds.
answers_at_once() { [[ "$PING_MS" =~ ^[0-9]+$ ]] && [ "$PING_MS" -lt 2500 ]; }

result=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok: $CASE: $name"
  else result=1; echo "FAILED: $CASE: $name (status $RC after ${SECONDS_TAKEN}s, stderr: $ERR)"; fi
}

case $CASE in
  echo_error)
    start_standins -- --fault root=status:503
    run_windowed "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
    check "exits 1 once the error box closed itself" [ "$RC" = 1 ]
    check "within the box's 30 seconds and a little" [ "$SECONDS_TAKEN" -lt 60 ]
    check "the error is on standard error" [ "$ERR" = $'Error: Could not retrieve current External IP address.  Are you online?  Is access to '"$HOME_SITE"$' blocked by content filtering?.\n  cause: The server answered HTTP 503 Service Unavailable' ]
    ;;
  failed_post)
    start_standins --fault login=status:500
    run_windowed "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
    check "exits 3 after the failed login" [ "$RC" = 3 ]
    check "each box closed itself and the run went on" [ "$SECONDS_TAKEN" -lt 100 ]
    check "the message and its cause are on standard error" has "$ERR" $'FAILED TO LOGIN\n  cause: The server answered HTTP 500 Internal Server Error'
    ;;
  window_class)
    # Docks tie a window to its desktop entry by WM_CLASS's class: the entry's StartupWMClass.
    wanted=$(sed -n 's/^StartupWMClass=//p' "$here/../../packaging/brinkwell-domain-updater.desktop.in")
    DISPLAY=":$n" XDG_RUNTIME_DIR="$WORK" "$BUILD/app/BrinkwellDomainUpdater" > /dev/null 2> "$WORK/stderr" &
    window_pid=$!
    class=
    # Up to a minute: a sanitizer build on a busy machine takes its time to show the window.
    for i in $(seq 600); do
      id=$(DISPLAY=":$n" xwininfo -root -children 2>/dev/null | grep -m1 -oE "^ +0x[0-9a-f]+ \"Brinkwell" | grep -oE "0x[0-9a-f]+")
      [ -n "$id" ] && class=$(DISPLAY=":$n" xprop -id "$id" WM_CLASS 2>/dev/null)
      [[ "$class" == *'", "'* ]] && break
      sleep 0.1
    done
    kill "$window_pid"; wait "$window_pid" 2>/dev/null
    RC=- SECONDS_TAKEN=- ERR="WM_CLASS: $class; the program said: $(cat "$WORK/stderr")"
    check "the window's WM_CLASS class is the desktop entry's StartupWMClass ($wanted)" \
      bash -c '[ -n "$1" ] && [[ "$2" == *", \"$1\"" ]]' _ "$wanted" "$class"
    ;;
  without_window_package)
    # The program's package alone, as on a server: no GUI module beside it or in its folder.
    mkdir -p "$WORK/bin" && cp "$BUILD/app/BrinkwellDomainUpdater" "$WORK/bin/"
    start_standins
    alone() {
      DISPLAY=":$n" XDG_RUNTIME_DIR="$WORK" timeout 120 "$WORK/bin/BrinkwellDomainUpdater" "$@" \
        > /dev/null 2> "$WORK/stderr"
      RC=$? SECONDS_TAKEN=- ERR=$(cat "$WORK/stderr")
    }
    alone
    check "no arguments: status 2" [ "$RC" = 2 ]
    check "no arguments: the message names the window's package" [ "$ERR" = "Error: The window cannot open on this display: the window is not installed (package brinkwell-domain-updater-gui). Run as BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID to update without a window." ]
    alone "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
    check "an update runs headless, as without a display" [ "$RC:$ERR" = 0: ]
    check "the domain was moved" [ "$(current_address)" = "$E2E_NEW_IP" ]
    alone --check "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
    check "--check runs headless" [ "$RC:$ERR" = 0: ]
    ;;
  slow_name_server)
    # The lookup takes 5 seconds; the window answers all along, and the update goes on.
    start_standins
    name_servers 5000 127.0.0.53
    ping_during_lookup 4
    check "the window answered within 2.5 seconds throughout (${PING_MS} ms)" answers_at_once
    check "exits 0 once the update is done" [ "$RC" = 0 ]
    check "the domain was moved" [ "$(current_address)" = "$E2E_NEW_IP" ]
    ;;
  dropping_name_servers)
    # Three name servers that drop every query: the lookup ends at its 30-second limit,
    # the window answering meanwhile, and the error says why.
    start_standins
    name_servers drop 127.0.0.53 127.0.0.54 127.0.0.55
    ping_during_lookup 5
    check "the window answered within 2.5 seconds throughout (${PING_MS} ms)" answers_at_once
    check "exits 1 once the error box closed itself" [ "$RC" = 1 ]
    check "the lookup ended at its limit" [ "$SECONDS_TAKEN" -lt 80 ]
    check "the error and its cause are on standard error" [ "$ERR" = $'Error: WinSock Error: 11002.  Could not continue.\n  cause: No answer from the name servers within 30 seconds' ]
    ;;
esac
exit $result
