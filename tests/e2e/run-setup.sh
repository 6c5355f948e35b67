#!/usr/bin/env bash
# run-setup.sh BUILD_DIR: the setup commands (--domain-id, --check) of the built program
# against the stand-ins in namespaces: what they print, their statuses, and what the
# panel's journal received; then both again with a display.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
enter_namespaces "$@"
set -e
world_up "$(realpath "$1")"
set +e

passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $name"
  else failed=$((failed + 1)); echo "FAILED: $name (status $RC, stdout: $OUT, stderr: $ERR, panel: $(requests))"; fi
}

# What the panel received since the last run, by request: the domain list and the selection
# share an endpoint, and only the body tells them apart.
requests() {
  local line out=()
  while IFS= read -r line; do
    case $line in
      *'"endpoint":"overview"'*'domainOverview.DomainIds='*) out+=(selection) ;;
      *'"endpoint":"overview"'*) out+=(list) ;;
      *) out+=("$(grep -o '"endpoint":"[a-z]*"' <<<"$line" | cut -d'"' -f4)") ;;
    esac
  done < "$WORK/journal"
  echo "${out[*]:--}"
}
# run ARGS...: a run with the panel's journal emptied first; "-" as the password reads the
# line in PASSWORD_IN (the right password unless told).
run() {
  : > "$WORK/journal"
  rm -f "$WORK"/ld.*
  printf '%s\n' "${PASSWORD_IN-$E2E_PASSWORD}" > "$WORK/password"
  RUN_STDIN="$WORK/password" run_updater "$@"
}
no_secret() { ! grep -qF -e s3cret "$WORK/stdout" "$WORK/stderr"; }

SYNTAX_ID="Error: Syntax Error: BrinkwellDomainUpdater --domain-id DOMAIN PASSWORD."
SYNTAX_CHECK="Error: Syntax Error: BrinkwellDomainUpdater --check DOMAIN PASSWORD DOMAINID."
REFUSED="The $PROVIDER control panel did not accept the login for $E2E_DOMAIN: check the domain and password."$'\n  cause: The panel answered with its login form'
MOVE="$E2E_DOMAIN points at $E2E_OLD_IP; an update would set it to $E2E_NEW_IP"
STAY="$E2E_DOMAIN already points at $E2E_NEW_IP: an update would change nothing"

# A second account whose login is no domain of its list.
LOST=lost.example
start_standins --account "$LOST" "$E2E_PASSWORD" --domain "$E2E_SHOP" 111111111 198.51.100.1
printf '198.51.100.9\t%s\n' "$LOST" >> "$WORK/hosts"

# --- --domain-id ---------------------------------------------------------------------------
run --domain-id "$E2E_DOMAIN" -
check "--domain-id exits 0" [ "$RC" = 0 ]
check "--domain-id prints the ID alone" [ "$OUT" = "$E2E_DOMAIN_ID" ]
check "--domain-id says nothing else" [ -z "$ERR" ]
check "--domain-id: entry, login and domain list only" [ "$(requests)" = "entry login list" ]

DOMAINID=$(env -u DISPLAY -u WAYLAND_DISPLAY "$BUILD/app/BrinkwellDomainUpdater" --domain-id "$E2E_DOMAIN" - < "$WORK/password")
check "--domain-id's output is the ID in \$(...)" [ "$DOMAINID" = "$E2E_DOMAIN_ID" ]

PASSWORD_IN=wrong run --domain-id "$E2E_DOMAIN" -
check "--domain-id, wrong password: exits 3" [ "$RC" = 3 ]
check "--domain-id, wrong password: the refusal" [ "$ERR" = "$REFUSED" ]
check "--domain-id, wrong password: no ID" [ -z "$OUT" ]
check "--domain-id, wrong password: entry and login only" [ "$(requests)" = "entry login" ]

run --domain-id "$LOST" -
check "--domain-id, domain not in the list: exits 3" [ "$RC" = 3 ]
check "--domain-id, domain not in the list: says so" [ "$ERR" = "The domain list of the $PROVIDER control panel does not name $LOST: check the domain." ]
check "--domain-id, domain not in the list: no ID" [ -z "$OUT" ]
check "--domain-id, domain not in the list: entry, login and list" [ "$(requests)" = "entry login list" ]

# --- --check, the domain at its old address ------------------------------------------------
run --check "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
check "--check exits 0" [ "$RC" = 0 ]
check "--check says what an update would change" [ "$OUT" = "$MOVE" ]
check "--check says nothing else" [ -z "$ERR" ]
check "--check: entry, login and list, no selection or DNS post" [ "$(requests)" = "entry login list" ]
check "--check leaves the domain" [ "$(current_address)" = "$E2E_OLD_IP" ]

run --check "$E2E_DOMAIN" - 999999999
check "--check, wrong DOMAINID: exits 3" [ "$RC" = 3 ]
check "--check, wrong DOMAINID: names the right one" [ "$ERR" = "The $PROVIDER control panel lists $E2E_DOMAIN with the DOMAINID $E2E_DOMAIN_ID, not 999999999." ]
check "--check, wrong DOMAINID: prints nothing" [ -z "$OUT" ]
check "--check, wrong DOMAINID: no selection or DNS post" [ "$(requests)" = "entry login list" ]

PASSWORD_IN=wrong run --check "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
check "--check, wrong password: exits 3" [ "$RC" = 3 ]
check "--check, wrong password: the refusal" [ "$ERR" = "$REFUSED" ]
check "--check, wrong password: entry and login only" [ "$(requests)" = "entry login" ]

run --check "$LOST" - 111111111
check "--check, domain not in the list: exits 3" [ "$RC" = 3 ]
check "--check, domain not in the list: says so" [ "$ERR" = "The domain list of the $PROVIDER control panel does not name $LOST: check the domain." ]

# The password as an argument: wiped from the process list while the login waits.
sample_cmdline() { sleep 1; tr '\0' ' ' < "/proc/$UPDATER_PID/cmdline" > "$WORK/cmdline"; }
start_standins --fault login=delay:2500
for args in "--domain-id $E2E_DOMAIN" "--check $E2E_DOMAIN $E2E_DOMAIN_ID"; do
  set -- $args
  : > "$WORK/cmdline"
  ON_RUNNING=sample_cmdline run "$1" "$2" "$E2E_PASSWORD" "${@:3}"
  check "$1 with the password as argument exits 0" [ "$RC" = 0 ]
  check "$1: the process list shows the run" grep -qF -- "$1 $E2E_DOMAIN" "$WORK/cmdline"
  check "$1: the process list does not show the password" bash -c "! grep -qF s3cret '$WORK/cmdline'"
  check "$1: no output shows the password" no_secret
done

# --- the echo page down: --check stops where an update would ------------------------------
start_standins -- --fault root=status:503
run --check "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
check "--check, echo page down: exits 1" [ "$RC" = 1 ]
check "--check, echo page down: the update's error" [ "$ERR" = "Error: Could not retrieve current External IP address.  Are you online?  Is access to $HOME_SITE blocked by content filtering?."$'\n  cause: The server answered HTTP 503 Service Unavailable' ]
check "--check, echo page down: nothing sent to the panel" [ "$(requests)" = - ]

# --- pages that do not load: status 1, and the cause ---------------------------------------
start_standins --fault entry=status:500
run --domain-id "$E2E_DOMAIN" -
check "--domain-id, no session: exits 1 with the session error" [ "$RC:$ERR" = "1:Error: A current session ID could not be retrieved from $PROVIDER.  You probably need an update from $HOME_SITE or you are offline."$'\n  cause: The server answered HTTP 500 Internal Server Error' ]
start_standins --fault overview=status:500
run --domain-id "$E2E_DOMAIN" -
check "--domain-id, domain list not loaded: exits 1, ID unknown" [ "$RC:$OUT:$ERR" = "1::Error: The domain list did not load, so the DOMAINID of $E2E_DOMAIN is not known."$'\n  cause: The server answered HTTP 500 Internal Server Error' ]
check "--domain-id, domain list not loaded: entry, login and list" [ "$(requests)" = "entry login list" ]

# --- a login the panel never answered: logged out, but no word of a wrong password --------
start_standins --fault login=cut-after-request
run --domain-id "$E2E_DOMAIN" -
check "--domain-id, login reset: exits 3" [ "$RC" = 3 ]
# shellcheck disable=SC2053  # the text, and a bash pattern
matches() { [[ "$1" == $2 ]]; }
check "--domain-id, login reset: FAILED TO LOGIN and why, then that the login did not complete" \
  matches "$ERR" "FAILED TO LOGIN"$'\n  cause: '*$'\n'"The $PROVIDER control panel asks for the login again: the login for $E2E_DOMAIN did not complete, so nothing more is sent. Try again later."$'\n  cause: The panel answered with its login form'
check "--domain-id, login reset: no ID" [ -z "$OUT" ]

# --- a domain the resolver does not know: --check names it ---------------------------------
start_standins
run --check my-hom.example - "$E2E_DOMAIN_ID"
check "--check, domain unknown to the resolver: exits 1, naming it" [ "$RC:$ERR" = "1:Error: WinSock Error: 11001.  Could not continue."$'\n'"  cause: The resolver does not know the name my-hom.example: check the domain's spelling" ]
check "--check, domain unknown to the resolver: nothing sent to the panel" [ "$(requests)" = - ]

# --- -h, --version ----------------------------------------------------------------------------
built() { cache_value "$BUILD" "$1"; }
run --help; help=$OUT
run -h
check "-h prints the help, as --help does" [ "$RC:$ERR:$OUT" = "0::$help" -a -n "$help" ]
run --version
check "--version names the sites this build reaches" [ "$RC:$ERR:$OUT" = "0::BrinkwellDomainUpdater $(built CMAKE_PROJECT_VERSION)"$'\n'"Control panel: $(built ControlPanelBaseURL)"$'\n'"Echo page:     $(built ExternalIPEchoURL)" ]

# --- argument counts, and the options only as the first argument ---------------------------
start_standins
for args in "--domain-id" "--domain-id a" "--domain-id a b c"; do
  eval "run $args"
  check "[$args] exits 2 with the syntax error" [ "$RC:$ERR:$(requests)" = "2:$SYNTAX_ID:-" ]
done
for args in "--check" "--check a b" "--check a b c d"; do
  eval "run $args"
  check "[$args] exits 2 with the syntax error" [ "$RC:$ERR:$(requests)" = "2:$SYNTAX_CHECK:-" ]
done
run "" --domain-id "" "$E2E_DOMAIN" -
check "empty arguments are left out, as for updates" [ "$RC:$OUT" = "0:$E2E_DOMAIN_ID" ]
run "$E2E_DOMAIN" --check "$E2E_DOMAIN_ID"
check "--check as the second argument is a password: the update's refusal" [ "$RC:$ERR" = "3:$REFUSED" ]

# --- the domain at the address already: --check still logs in ------------------------------
run "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
check "an update moves the domain" [ "$RC:$(current_address)" = "0:$E2E_NEW_IP" ]
run --check "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
check "--check, address current: exits 0" [ "$RC" = 0 ]
check "--check, address current: an update would change nothing" [ "$OUT" = "$STAY" ]
check "--check, address current: still logs in and reads the list" [ "$(requests)" = "entry login list" ]
PASSWORD_IN=wrong run --check "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
check "--check, address current, wrong password: exits 3" [ "$RC:$ERR" = "3:$REFUSED" ]
PASSWORD_IN=wrong run "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
check "(an update there would not log in at all)" [ "$RC:$(requests)" = "0:-" ]

# --- the demo shell, its commands on standard input: a world of its own ---------------------
demo_shell() {
  OUT=$(printf '%s\n' "$@" | E2E_INSIDE='' "$(dirname "$0")/../../scripts/demo" "$BUILD" --shell 2>&1)
  RC=$? ERR=
}
# shellcheck disable=SC2016  # expanded by the demo's shell
demo_shell 'BrinkwellDomainUpdater --domain-id my-home.example - < "$PASSWORD_FILE"' 'echo "status $?"'
check "demo shell: --domain-id prints the ID and ends 0" [ "$(tail -n 2 <<<"$OUT")" = "$E2E_DOMAIN_ID"$'\nstatus 0' ]
check "demo shell: says the account's domain and password" grep -qF "domain $E2E_DOMAIN, password '$E2E_PASSWORD'" <<<"$OUT"
demo_shell 'exit 7'
check "demo shell: ends with the shell's status" [ "$RC" = 7 ]
# What the shell points at: the stand-ins say how to drive them.
for standin in control-panel echo-page; do
  OUT=$("$BUILD/standins/$standin" --help 2>&1); RC=$? ERR=
  check "the $standin stand-in answers --help with its usage and faults" \
    matches "$RC:$OUT" "0:Usage: $standin --cert FILE --key FILE *--fault ENDPOINT=FAULT*"
done

# --- with a display: no window, no GUI library, the same answers --------------------------
if command -v Xvfb >/dev/null; then
  mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix
  Xvfb -displayfd 5 -nolisten tcp -screen 0 800x600x24 5> "$WORK/display" >/dev/null 2>&1 &
  XVFB_PID=$!
  for i in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  RUN_ENV=("DISPLAY=:$(tr -dc 0-9 < "$WORK/display")" XDG_RUNTIME_DIR="$WORK" LD_DEBUG=libs
           LD_DEBUG_OUTPUT="$WORK/ld")
  # What the loader's trace of the last run shows: "gui" for any GUI library, else "core"
  # for Qt's core library, else "none".
  loaded() {
    local trace
    trace=$(cat "$WORK"/ld.* 2>/dev/null); rm -f "$WORK"/ld.*
    if grep -qE 'calling init: [^ ]*(Qt6Gui|Qt6Widgets|xcb|X11|fontconfig|freetype|GL)' <<<"$trace"; then
      echo gui
    elif grep -q 'calling init: [^ ]*Qt6Core' <<<"$trace"; then echo core
    else echo none; fi
  }
  run --domain-id "$E2E_DOMAIN" -
  check "with a display, --domain-id prints the ID and exits 0" [ "$RC:$OUT:$ERR" = "0:$E2E_DOMAIN_ID:" ]
  check "with a display, --domain-id loads no GUI library" [ "$(loaded)" = core ]
  run --check "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
  check "with a display, --check says what an update would do and exits 0" [ "$RC:$OUT:$ERR" = "0:$STAY:" ]
  check "with a display, --check loads no GUI library" [ "$(loaded)" = core ]
  PASSWORD_IN=wrong run --check "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
  check "with a display, a refused --check writes to standard error and exits 3" [ "$RC:$ERR" = "3:$REFUSED" ]
  # The trace does see a window: the update with the same display opens one.
  run "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
  check "with a display, an update loads the GUI libraries (the trace sees them)" [ "$(loaded)" = gui ]
  RUN_ENV=()
  kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null
else
  failed=$((failed + 1)); echo "FAILED: Xvfb is not installed: no run with a display"
fi

echo "setup: $passed passed, $failed failed"
[ "$failed" = 0 ]
