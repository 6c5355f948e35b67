#!/usr/bin/env bash
# run-hostile.sh BUILD_DIR: the built program against stand-ins that misbehave on purpose,
# one fault on one request at a time: each run ends by itself, with the status and the
# message of the request it met the fault on and the cause on standard error, and no post
# reaches another site. One case per request of a run, each an engine fault of its own; how
# the engine meets every fault, on a GET and on a post, is tests/integration/
# HostileServerTest.cpp's. Every case runs in namespaces of its own, all at once.
#   run-hostile.sh BUILD_DIR --case TARGET FAULT   runs one case (used by the above)
set -uo pipefail
here=$(dirname "$0")
source "$here/../../scripts/lib.sh"

# Longest a run may take: no case waits for a limit, so this is room for a loaded machine.
# Reaching it means a hang.
RUN_LIMIT=100

# expect TARGET FAULT: the status and the text on standard error a run ends with.
expect() {
  local target=$1 fault=$2
  case "$target" in
    echo)
      STATUS=1; MESSAGE="Could not retrieve current External IP address."
      case "$fault" in
        # A GET may follow a redirect elsewhere: it lands on a page that is no address.
        redirect:*https://*) MESSAGE="Invalid Data"; CAUSE="" ;;
      esac ;;
    entry) STATUS=1; MESSAGE="A current session ID could not be retrieved" ;;
    login) STATUS=3; MESSAGE="FAILED TO LOGIN" ;;
    overview) STATUS=3; MESSAGE="FAILED TO REACH THE SET IP PAGE" ;;
    dns) STATUS=3; MESSAGE="FAILED TO SET IP" ;;
  esac
}

# child_cpu_ms VAR: the CPU time, in milliseconds, of this shell's children that have ended
# (`times` run here, not in a subshell, which would have children of its own).
child_cpu_ms() {
  times > "$WORK/times"
  # The second line, "0m1.250s 0m0.031s": user, then system.
  printf -v "$1" '%s' "$(awk 'NR == 2 { total = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); total += p[1] * 60 + p[2] } printf "%d", total * 1000 }' "$WORK/times")"
}

cause_of() {
  case "$1" in
    redirect:*:/) echo "The server redirected in a loop" ;;
    redirect:*) echo "The server redirected the post to another site (https://$ECHO_SITE)" ;;
    gzipbomb:*) echo "The page is larger than the browser accepts." ;;
    bad-chunk) echo "The server's answer was cut short or malformed" ;;
    cut-after-request) echo "The connection closed before the server answered the post" ;;
    *) echo "" ;;
  esac
}

run_case() {
  local target=$1 fault=$2
  world_up "$BUILD"
  local panel=() echo=(--journal "$WORK/echo-journal")
  if [ "$target" = echo ]; then
    echo+=(--fault "root=$fault")
  else
    panel+=(--fault "$target=$fault")
  fi
  : > "$WORK/echo-journal"
  # (Its wait for the logs can look before they exist: that noise is dropped.)
  start_standins "${panel[@]}" -- "${echo[@]}" 2>/dev/null || return 1

  watchdog() { (sleep "$RUN_LIMIT"; kill -KILL "$UPDATER_PID" 2>/dev/null) & WATCHDOG=$!; }
  local start=$SECONDS cpu_before cpu_after
  child_cpu_ms cpu_before
  ON_RUNNING=watchdog run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
  kill "$WATCHDOG" 2>/dev/null
  child_cpu_ms cpu_after
  local took=$((SECONDS - start)) cpu=$((cpu_after - cpu_before))

  STATUS= MESSAGE= CAUSE=$(cause_of "$fault")
  expect "$target" "$fault"
  local problems=()
  [ "$took" -lt "$RUN_LIMIT" ] || problems+=("no end within ${RUN_LIMIT}s")
  [ "$RC" = "$STATUS" ] || problems+=("status $RC, not $STATUS")
  [[ "$ERR" == *"$MESSAGE"* ]] || problems+=("no message \"$MESSAGE\"")
  if [ "$target" != echo ] && [ "$target" != entry ]; then
    # A failed post always says why.
    local line
    line=$(grep -A1 -F "$MESSAGE" <<< "$ERR" | sed -n 2p)
    [[ "$line" == "  cause: "* ]] || problems+=("no cause line after the message")
  fi
  if [ -n "$CAUSE" ]; then
    [[ "$ERR" == *"  cause: $CAUSE"* ]] || problems+=("no cause \"$CAUSE\"")
  fi
  # No post went out twice: not resent by the HTTP layer when its connection broke.
  local endpoint sent
  for endpoint in login overview dns; do
    sent=$(grep -c "\"endpoint\":\"$endpoint\"" "$WORK/journal")
    [ "$sent" -le 1 ] || problems+=("the $endpoint post was received $sent times")
  done
  if [ "$fault" = cut-after-request ]; then
    sent=$(grep -c "\"endpoint\":\"$target\"" "$WORK/journal")
    [ "$sent" = 1 ] || problems+=("the $target post was received $sent times, not once")
  fi
  # Refusing a bomb stops inflating it at the page's limit, whatever it would grow to.
  if [[ "$fault" == gzipbomb:* ]] && [ "$cpu" -ge 1000 ]; then
    problems+=("refusing the bomb took ${cpu} ms of CPU")
  fi
  # Whatever the panel's posts were redirected to, the echo page received none of them.
  if grep -q '"method":"POST"' "$WORK/echo-journal" || grep -qF 's3cret' "$WORK/echo-journal"; then
    problems+=("a post reached the other site: $(cat "$WORK/echo-journal")")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $target $fault (${took}s, ${cpu} ms CPU)"
    [ -z "${HOSTILE_VERBOSE:-}" ] || echo "  status $RC, stderr: $ERR"
  else
    echo "FAILED: $target $fault (${took}s): ${problems[*]}"
    echo "  stderr: $ERR"
  fi
}

if [ "${2:-}" = --case ]; then
  enter_namespaces "$@"
  BUILD=$(realpath "$1")
  run_case "$3" "$4"
  exit 0
fi

BUILD=$(realpath "$1")
# The build's own host names, as origins (a port only where it is not 443).
read_build_config "$BUILD" || exit 1
origin() { [ "$2" = 443 ] && echo "$1" || echo "$1:$2"; }
PANEL_SITE=$(origin "$PANEL_HOST" "$PANEL_PORT")
ECHO_SITE=$(origin "$ECHO_HOST" "$ECHO_PORT")
export PANEL_SITE ECHO_SITE
# Each request of a run with the fault that shows its message and status; a GET that another
# site answers (the echo page's redirect) lands on a page that is no address.
cases=(
  "echo gzipbomb:17179869184"
  "echo redirect:302:https://$PANEL_SITE/"
  "entry redirect:302:/"
  "login redirect:307:https://$ECHO_SITE/"
  "overview cut-after-request"
  "dns bad-chunk"
)

out=$(mktemp -d /tmp/updater-hostile-XXXXXX)
trap 'rm -rf "$out"' EXIT
jobs=${HOSTILE_JOBS:-8}
i=0
for c in "${cases[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  # shellcheck disable=SC2086
  E2E_INSIDE= bash "$0" "$BUILD" --case $c > "$out/$i" 2>&1 &
  i=$((i + 1))
done
wait
cat "$out"/*
passed=$(cat "$out"/* | grep -c '^ok: ')
failed=$((${#cases[@]} - passed))
echo "hostile: $passed passed, $failed failed"
[ "$failed" = 0 ]
