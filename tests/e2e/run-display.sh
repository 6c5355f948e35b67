#!/usr/bin/env bash
# run-display.sh BUILD_DIR [CASE]: unattended runs of the built program with a display (Xvfb)
# that meet errors: every box also goes to standard error, closes itself, and the run ends
# with the status a scheduler expects. Without CASE it runs every case in parallel, each in
# namespaces of its own.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
CASES=(echo_error failed_post)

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
trap 'kill $XVFB_PID 2>/dev/null; world_down' EXIT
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
esac
exit $result
