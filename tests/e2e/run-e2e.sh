#!/usr/bin/env bash
# run-e2e.sh BUILD_DIR: the built program, unchanged, against the stand-ins in namespaces.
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
  else failed=$((failed + 1)); echo "FAILED: $name (status $RC, stderr: $ERR)"; fi
}
has() { [[ "$1" == *"$2"* ]]; }

SYNTAX="Error: Syntax Error: BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID."

start_standins
run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
check "first run exits 0" [ "$RC" = 0 ]
check "first run shows nothing" [ -z "$ERR" ]
check "first run moves the domain" [ "$(current_address)" = "$E2E_NEW_IP" ]
check "first run leaves the other domain" [ "$(current_address "$E2E_SHOP")" = 198.51.100.1 ]
endpoints=$(grep -o '"endpoint":"[a-z]*"' "$WORK/journal" | cut -d'"' -f4 | tr '\n' ' ')
check "panel saw entry, login, selection, DNS and nothing else" [ "$endpoints" = "entry login overview dns " ]
check "panel refused nothing" bash -c "! grep -q '\"endpoint\":\"\"' '$WORK/journal'"

before=$(journal_count)
run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
check "second run exits 0" [ "$RC" = 0 ]
check "second run shows nothing" [ -z "$ERR" ]
check "second run sends nothing to the panel" [ "$(journal_count)" = "$before" ]

for args in "a" "a b" "a b c d" "a b ''"; do
  eval "run_updater $args"
  check "arguments [$args] give the syntax error" [ "$RC" = 2 ]
  check "arguments [$args] show the syntax error" [ "$ERR" = "$SYNTAX" ]
done
run_updater
check "no display and no arguments exits 2" [ "$RC" = 2 ]

start_standins -- --title "Your IP is here"
run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
check "non-address echo title exits 1" [ "$RC" = 1 ]
check "non-address echo title gives Invalid Data" has "$ERR" "Error: Invalid Data: The IP address must be four number seperated by periods. (eg: 255.1.0.3."

start_standins -- --fault root=status:503
run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
check "unreachable echo page exits 1" [ "$RC" = 1 ]
check "unreachable echo page says so" has "$ERR" "Error: Could not retrieve current External IP address.  Are you online?  Is access to $HOME_SITE blocked by content filtering?."
check "unreachable echo page says why" has "$ERR" $'\n  cause: The server answered HTTP 503 Service Unavailable'


# A wrong password: the panel answers with its login form; the run says so, posts nothing
# more and ends with 3.
E2E_NEW_IP=203.0.113.98
REFUSED="The $PROVIDER control panel did not accept the login for $E2E_DOMAIN: check the domain and password."$'\n  cause: The panel answered with its login form'
start_standins
before=$(journal_count)
run_updater "$E2E_DOMAIN" "wrong" "$E2E_DOMAIN_ID"
check "wrong password exits 3" [ "$RC" = 3 ]
check "wrong password is reported" [ "$ERR" = "$REFUSED" ]
check "wrong password: entry and login, nothing more" [ "$(( $(journal_count) - before ))" = 2 ]

# A stalled login: the message, then the selection post meets the login form, which is no
# refusal of the password, and the DNS post is not sent; status 3. Meanwhile the process list shows the domain but not the password.
E2E_NEW_IP=203.0.113.99
start_standins --fault login=stall
: > "$WORK/cmdline"
watch_cmdline() {
  sleep 1
  tr '\0' ' ' < "/proc/$UPDATER_PID/cmdline" > "$WORK/cmdline"
}
ON_RUNNING=watch_cmdline run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
check "stalled login exits 3" [ "$RC" = 3 ]
INCOMPLETE="The $PROVIDER control panel asks for the login again: the login for $E2E_DOMAIN did not complete, so nothing more is sent. Try again later."$'\n  cause: The panel answered with its login form'
check "stalled login says FAILED TO LOGIN, and why, then that the login did not complete" [ "$ERR" = $'FAILED TO LOGIN\n  cause: No complete answer within 30 seconds\n'"$INCOMPLETE" ]
check "stalled login sends no DNS post into the logged-out session" bash -c "tail -n 1 '$WORK/journal' | grep -q '\"endpoint\":\"overview\"'"
check "process list shows the domain" grep -q "$E2E_DOMAIN" "$WORK/cmdline"
check "process list does not show the password" bash -c "! grep -qF 's3cret' '$WORK/cmdline'"

# With a display the window shows while the update runs, and the program ends by itself.
if command -v Xvfb >/dev/null; then
  # A private socket folder, and Xvfb picks a free display and names it once it listens: no
  # stale socket of another run can pass for it.
  mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix
  Xvfb -displayfd 5 -nolisten tcp -screen 0 800x600x24 5> "$WORK/display" >/dev/null 2>&1 &
  XVFB_PID=$!
  for i in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  n=$(tr -dc 0-9 < "$WORK/display")
  E2E_NEW_IP=203.0.113.50
  start_standins
  RUN_ENV=("DISPLAY=:$n")
  RUN_LIMIT=60 run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
  RUN_ENV=()
  ERR=$(grep -v XDG_RUNTIME_DIR <<< "$ERR")
  check "run with a window exits 0 by itself" [ "$RC" = 0 ]
  check "run with a window moves the domain" [ "$(current_address)" = 203.0.113.50 ]
  kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null
fi

echo "e2e: $passed passed, $failed failed"
[ "$failed" = 0 ]
