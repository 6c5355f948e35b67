#!/usr/bin/env bash
# run-faults.sh BUILD_DIR [CASE...]: the fault matrix (FAULTS_VERBOSE=1 shows every run). Each case runs the built program
# against stand-ins that misbehave in one way, in a namespace world of its own, so the cases
# run in parallel; each checks the message, the exit status and what the panel's journal
# received. No case may crash, outlast its limit, or end 0 without the change.
set -uo pipefail
HERE=$(dirname "$(realpath "$0")")
source "$HERE/../../scripts/lib.sh"

SESSION_ERR=() ECHO_ERR=() REFUSED=()
INCOMPLETE="" HINT=""
messages() {
  SESSION_ERR="Error: A current session ID could not be retrieved from $PROVIDER.  You probably need an update from $HOME_SITE or you are offline."
  ECHO_ERR="Error: Could not retrieve current External IP address.  Are you online?  Is access to $HOME_SITE blocked by content filtering?."
  INVALID="Error: Invalid Data: The IP address must be four number seperated by periods. (eg: 255.1.0.3."
  REFUSED="The $PROVIDER control panel did not accept the login for $E2E_DOMAIN: check the domain and password."$'\n  cause: The panel answered with its login form'
  # After a login post that the panel never answered: logged out, but not for the password.
  INCOMPLETE="The $PROVIDER control panel asks for the login again: the login for $E2E_DOMAIN did not complete, so nothing more is sent. Try again later."$'\n  cause: The panel answered with its login form'
  HINT="; a wrong DOMAINID is a usual reason: BrinkwellDomainUpdater --check DOMAIN PASSWORD DOMAINID shows the right one"
}

failures=0
fail() { failures=$((failures + 1)); echo "FAILED: $*"; }
# expect STATUS STDERR_PATTERN ENDPOINTS: the last run's status, its standard error (a bash
# pattern, matched whole), and the panel's journal by endpoint ("-" for an empty journal).
expect() {
  printf 'status %s\n%s\n' "$RC" "$ERR" | sed 's/^/  | /'
  [ "$RC" = "$1" ] || fail "exit status $RC, expected $1"
  # shellcheck disable=SC2053
  [[ "$ERR" == $2 ]] || fail "standard error was [$ERR], expected [$2]"
  local got
  got=$(grep -o '"endpoint":"[a-z]*"' "$WORK/journal" | cut -d'"' -f4 | tr '\n' ' ')
  got=${got% }
  [ "${got:--}" = "$3" ] || fail "the panel received [${got:--}], expected [$3]"
  [ -z "$OUT" ] || fail "standard output was [$OUT]"
  [ "$RC" -lt 128 ] || fail "killed by signal $((RC - 128))"
}
moved() { [ "$(current_address)" = "$E2E_NEW_IP" ] || fail "the domain is at $(current_address), not $E2E_NEW_IP"; }
unmoved() { [ "$(current_address)" = "$E2E_OLD_IP" ] || fail "the domain moved to $(current_address)"; }
update() { run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"; }
# Starts the stand-ins; a case whose stand-ins cannot start (a fault they do not know
# among them) fails: it has tested nothing.
start_or_fail() {
  start_standins "$@" > "$WORK/start.log" 2>&1 && return 0
  cat "$WORK/start.log"; fail "stand-ins did not start ($*)"; exit 1
}
cause() { printf '\n  cause: %s' "$1"; }
http() { cause "The server answered HTTP $1"; }
STALLED=$(cause "No complete answer within 30 seconds")

# --- the panel ---------------------------------------------------------------------------
case_all_well() { start_or_fail; update; expect 0 "" "entry login overview dns"; moved; }
case_panel_down() { PANEL_CERT=none start_or_fail; update; expect 1 "$SESSION_ERR$(cause '*[Rr]efused*')" "-"; unmoved; }
case_panel_handshake_cut() { start_or_fail --handshake-cut; update; expect 1 "$SESSION_ERR$(cause '*')" "-"; unmoved; }
case_entry_500() { start_or_fail --fault entry=status:500; update; expect 1 "$SESSION_ERR$(http '500 Internal Server Error')" "entry"; unmoved; }
case_entry_stall() { start_or_fail --fault entry=stall; update; expect 1 "$SESSION_ERR$STALLED" "entry"; unmoved; }
case_entry_truncate() { start_or_fail --fault entry=truncate; update; expect 1 "$SESSION_ERR$(cause '*')" "entry"; unmoved; }
# A failed login leaves the session logged out: the selection then meets the login form, which
# says nothing of the password.
case_login_500() { start_or_fail --fault login=status:500; update; expect 3 "FAILED TO LOGIN$(http '500 Internal Server Error')"$'\n'"$INCOMPLETE" "entry login overview"; unmoved; }
case_login_drop() { start_or_fail --fault login=drop; update; expect 3 "FAILED TO LOGIN$(cause '*[Cc]losed*')"$'\n'"$INCOMPLETE" "entry login overview"; unmoved; }
case_login_stall() { start_or_fail --fault login=stall; update; expect 3 "FAILED TO LOGIN$STALLED"$'\n'"$INCOMPLETE" "entry login overview"; unmoved; }
# The connection reset once the whole post was read, before the panel answered it.
case_login_reset() { start_or_fail --fault login=cut-after-request; update; expect 3 "FAILED TO LOGIN$(cause '*')"$'\n'"$INCOMPLETE" "entry login overview"; unmoved; }
# Cut off after the panel took the login: the session is logged in, so the update goes on,
# and the status still tells of the failed post.
case_login_truncate() { start_or_fail --fault login=truncate; update; expect 3 "FAILED TO LOGIN$(cause '*')" "entry login overview dns"; }
# A failed selection: the DNS post still goes, and the panel, with no domain selected, refuses it.
# A selection or DNS post the panel answers with an error points at DOMAINID; one it never
# answered does not.
case_selection_500() { start_or_fail --fault overview=status:500; update; expect 3 "FAILED TO REACH THE SET IP PAGE$(http '500 Internal Server Error')$HINT"$'\n'"FAILED TO SET IP$(http '409 Conflict')$HINT" "entry login overview dns"; unmoved; }
case_dns_500() { start_or_fail --fault dns=status:500; update; expect 3 "FAILED TO SET IP$(http '500 Internal Server Error')$HINT" "entry login overview dns"; unmoved; }
case_dns_stall() { start_or_fail --fault dns=stall; update; expect 3 "FAILED TO SET IP$STALLED" "entry login overview dns"; unmoved; }
case_dns_truncate() { start_or_fail --fault dns=truncate; update; expect 3 "FAILED TO SET IP$(cause '*')" "entry login overview dns"; }
case_wrong_domain_id() {
  start_or_fail; run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" 999999999
  expect 3 "FAILED TO REACH THE SET IP PAGE$(http '404 Not Found')$HINT"$'\n'"FAILED TO SET IP$(http '409 Conflict')$HINT" "entry login overview dns"; unmoved
}
# The name lookup fails before anything is sent: an error, not an update, that names the domain.
case_domain_does_not_resolve() {
  start_or_fail
  printf '%s' "$PREAMBLE" > "$WORK/hosts"  # in place: the file is the bind-mounted /etc/hosts
  update; expect 1 "Error: WinSock Error: 11001.  Could not continue.$(cause "The resolver does not know the name $E2E_DOMAIN: check the domain's spelling")" "-"
}

# --- the panel shows its login form again -------------------------------------------------
case_wrong_password() { start_or_fail; run_updater "$E2E_DOMAIN" wrong "$E2E_DOMAIN_ID"; expect 3 "$REFUSED" "entry login"; unmoved; }
case_not_the_accounts_domain() {
  start_or_fail; run_updater "$E2E_SHOP" "$E2E_PASSWORD" 111111111
  expect 3 "${REFUSED//$E2E_DOMAIN/$E2E_SHOP}" "entry login"
}
case_logged_out_after_login() { start_or_fail --end-session-after login; update; expect 3 "$REFUSED" "entry login overview"; unmoved; }
case_logged_out_after_selection() { start_or_fail --end-session-after selection; update; expect 3 "$REFUSED" "entry login overview dns"; unmoved; }

# --- the echo page -----------------------------------------------------------------------
case_echo_down() { ECHO_CERT=none start_or_fail; update; expect 1 "$ECHO_ERR$(cause '*[Rr]efused*')" "-"; unmoved; }
case_echo_500() { start_or_fail -- --fault root=status:500; update; expect 1 "$ECHO_ERR$(http '500 Internal Server Error')" "-"; unmoved; }
case_echo_stall() { start_or_fail -- --fault root=stall; update; expect 1 "$ECHO_ERR$STALLED" "-"; unmoved; }
case_echo_empty_title() { start_or_fail -- --title " "; update; expect 1 "$INVALID" "-"; unmoved; }
case_echo_not_an_address() { start_or_fail -- --title "203.0.113"; update; expect 1 "$INVALID" "-"; unmoved; }
case_echo_field_above_255() { start_or_fail -- --title "203.0.113.256"; update; expect 1 "$INVALID" "-"; unmoved; }
case_echo_not_html() {
  printf '%s\n' "$E2E_NEW_IP" > "$WORK/address.txt"
  start_or_fail -- --fault "root=body:$WORK/address.txt:text/plain"; update
  # A plain-text page has no title: no address, or no page at all.
  if [[ "$ERR" == "Error: Could not"* ]]; then expect 1 "$ECHO_ERR$(cause '*')" "-"; else expect 1 "$INVALID" "-"; fi
  unmoved
}

# --- the system's proxy settings apply, per host -------------------------------------------
# No proxy listens at this address: a run that uses it fails at the echo page, one that
# bypasses it for both hosts goes through.
DEAD_PROXY=http://127.0.0.9:3128
case_proxy_used() {
  start_or_fail; RUN_ENV=(https_proxy=$DEAD_PROXY); update
  expect 1 "$ECHO_ERR$(cause '*[Pp]roxy*')" "-"; unmoved
}
case_proxy_bypassed() {
  start_or_fail; RUN_ENV=(https_proxy=$DEAD_PROXY "no_proxy=$ECHO_HOST,$PANEL_HOST"); update
  expect 0 "" "entry login overview dns"; moved
}
case_proxy_for_the_panel_only() {
  start_or_fail; RUN_ENV=(https_proxy=$DEAD_PROXY "no_proxy=$ECHO_HOST"); update
  expect 1 "$SESSION_ERR$(cause '*[Pp]roxy*')" "-"; unmoved
}

# --- certificates: refused, and nothing reaches the panel ----------------------------------
tls_panel() { PANEL_CERT=$1 start_or_fail; update; expect 1 "$SESSION_ERR$(cause "$2")" "-"; unmoved; }
tls_echo() { ECHO_CERT=$1 start_or_fail; update; expect 1 "$ECHO_ERR$(cause "$2")" "-"; unmoved; }
case_panel_self_signed() { tls_panel rogue '*[Ss]elf-signed*'; }
case_panel_wrong_host() { tls_panel wronghost '*host name*'; }
case_panel_expired() { tls_panel expired '*expired*'; }
case_echo_self_signed() { tls_echo rogue '*[Ss]elf-signed*'; }
case_echo_wrong_host() { tls_echo wronghost '*host name*'; }
case_echo_expired() { tls_echo expired '*expired*'; }
# Refused by OpenSSL's security level: the cause names the weakness, not "Unknown error".
case_panel_sha1() { tls_panel sha1 "The site's certificate is signed with SHA-1 (*), too weak to be accepted"; }
case_panel_rsa1536() { tls_panel rsa1536 "The site's certificate has a 1536-bit RSA key, too weak to be accepted"; }
case_panel_md5() { tls_panel md5 "The site's certificate is signed with MD5 (*), too weak to be accepted"; }
case_echo_sha1() { tls_echo sha1 "The site's certificate is signed with SHA-1 (*), too weak to be accepted"; }
case_echo_rsa1536() { tls_echo rsa1536 "The site's certificate has a 1536-bit RSA key, too weak to be accepted"; }

# --- displays that cannot be reached: exactly as no display, but named ----------------------
# display_case NAMED ENV...: with ENV, an update runs as with no display; a run with no
# arguments says what it says without one, then, unless NAMED is empty, a cause line naming
# the display tried and what to do.
display_case() {
  local named=$1; shift
  # No display server of this machine can answer: a private socket folder.
  mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix
  mkdir -p "$WORK/xdg" && chmod 700 "$WORK/xdg"
  start_or_fail -- --fault root=status:500
  RUN_ENV=()
  update; local rc=$RC err=$ERR
  run_updater; local rc_bare=$RC want=$ERR
  [ -z "$named" ] || want+=$(cause "$named")
  RUN_ENV=("$@")
  RUN_LIMIT=20 update
  expect "$rc" "$err" "-"
  RUN_LIMIT=20 run_updater
  [ "$RC" = "$rc_bare" ] && [ "$ERR" = "$want" ] ||
    fail "with no arguments: status $RC [$ERR], expected $rc_bare [$want]"
}
WHAT_TO_DO="to open the window, or unset it for a headless run and give DOMAIN PASSWORD DOMAINID"
case_display_stale_x() { display_case "DISPLAY=:77 names a display that does not answer: set DISPLAY to one that does $WHAT_TO_DO" DISPLAY=:77; }
case_display_stale_wayland() {
  display_case "WAYLAND_DISPLAY=wayland-77 names a display that does not answer: set WAYLAND_DISPLAY to one that does $WHAT_TO_DO" \
    XDG_RUNTIME_DIR="$WORK/xdg" WAYLAND_DISPLAY=wayland-77
}
case_display_stale_both() {
  display_case "DISPLAY=:77 and WAYLAND_DISPLAY=wayland-77 name displays that do not answer: set one to a display that does to open the window, or unset both for a headless run and give DOMAIN PASSWORD DOMAINID" \
    DISPLAY=:77 XDG_RUNTIME_DIR="$WORK/xdg" WAYLAND_DISPLAY=wayland-77
}
# Asked for no display: nothing was tried, so nothing is named.
case_display_offscreen() { display_case "" QT_QPA_PLATFORM=offscreen; }
case_display_minimal() { display_case "" QT_QPA_PLATFORM=minimal; }

# --- a Wayland session without Qt's Wayland plugin -----------------------------------------
# A compositor's socket that answers, and no Wayland plugin in Qt's plugin folder (where
# qt6-wayland is installed, this case's mount namespace hides it): the message says so, and
# an update runs without a window.
case_display_wayland_without_plugin() {
  local platforms
  for platforms in /usr/lib/*/qt6/plugins/platforms; do
    mkdir -p "$WORK/platforms"
    find "$platforms" -maxdepth 1 -type f ! -name 'libqwayland*' -exec cp {} "$WORK/platforms/" \;
    mount --bind "$WORK/platforms" "$platforms"
  done
  mkdir -p "$WORK/xdg" && chmod 700 "$WORK/xdg"
  perl -MIO::Socket::UNIX -e 'my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0],
    Listen => 5) or die "$!"; sleep 300' "$WORK/xdg/wayland-7" &
  local compositor=$!
  for _ in $(seq 50); do [ -S "$WORK/xdg/wayland-7" ] && break; sleep 0.1; done
  start_or_fail
  RUN_ENV=(XDG_RUNTIME_DIR="$WORK/xdg" WAYLAND_DISPLAY=wayland-7)
  run_updater
  expect 2 "Error: The window cannot open on this display: Qt's Wayland platform plugin is not installed (package qt6-wayland). Run as BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID to update without a window." "-"
  update; expect 0 "" "entry login overview dns"; moved
  kill "$compositor"
}

# --- arguments that cannot work: status 2, before any request -------------------------------
case_domain_id_too_short() {
  start_or_fail; run_updater "$E2E_DOMAIN" "$E2E_PASSWORD" 12345678
  expect 2 "Error: DOMAINID has 8 characters, the panel's have 9 (BrinkwellDomainUpdater --domain-id DOMAIN PASSWORD prints it, as the window's Get Session ID, Login, then Get Domain ID steps show it)." "-"
  unmoved
}
# Ten characters: the password given in DOMAINID's place does not show.
case_domain_id_too_long() {
  start_or_fail; run_updater "$E2E_DOMAIN" 123456789 "s3cretpass"
  expect 2 "Error: DOMAINID has 10 characters, the panel's have 9 (*" "-"
}
case_empty_password_from_stdin() {
  start_or_fail; printf '\n' > "$WORK/password"
  RUN_STDIN="$WORK/password" run_updater "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
  expect 2 "Error: PASSWORD is -, and standard input gave an empty password." "-"
  unmoved
}
# A password file written on Windows: the line's CR is no part of the password.
case_password_line_ending_in_cr() {
  start_or_fail; printf '%s\r\n' "$E2E_PASSWORD" > "$WORK/password"
  RUN_STDIN="$WORK/password" run_updater "$E2E_DOMAIN" - "$E2E_DOMAIN_ID"
  expect 0 "" "entry login overview dns"; moved
}

# --- standard error as the journal's stream: each line with its priority --------------------
# JOURNAL_STREAM names the device and inode of the file that standard error goes to.
journal_run() {
  : > "$WORK/stderr"
  RUN_ENV=("JOURNAL_STREAM=$(stat -c %d:%i "$WORK/stderr")")
  run_updater "$@"
}
prefixed() { sed "s/^/<$1>/" <<<"$2"; }
case_journal_update() {
  start_or_fail; journal_run "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
  expect 0 "<6>Updated $E2E_DOMAIN from $E2E_OLD_IP to $E2E_NEW_IP" "entry login overview dns"; moved
  # Nothing to do: nothing to record.
  journal_run "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
  expect 0 "" "entry login overview dns"
}
case_journal_failed_post() {
  start_or_fail --fault login=status:500; journal_run "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
  expect 3 "$(prefixed 4 "FAILED TO LOGIN$(http '500 Internal Server Error')"$'\n'"$INCOMPLETE")" "entry login overview"
  unmoved
}
case_journal_error() {
  start_or_fail --fault entry=status:500; journal_run "$E2E_DOMAIN" "$E2E_PASSWORD" "$E2E_DOMAIN_ID"
  expect 1 "$(prefixed 3 "$SESSION_ERR$(http '500 Internal Server Error')")" "entry"; unmoved
}
case_journal_usage() {
  start_or_fail; journal_run "$E2E_DOMAIN" "$E2E_PASSWORD"
  expect 2 "<3>Error: Syntax Error: BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID." "-"
  journal_run "$E2E_DOMAIN" "$E2E_PASSWORD" 1234
  expect 2 "<3>Error: DOMAINID has 4 characters*" "-"
}
# A JOURNAL_STREAM inherited by a run whose standard error went elsewhere (a cron job
# started from a service): the output stays as it always was.
case_journal_elsewhere() {
  start_or_fail --fault login=status:500
  RUN_ENV=("JOURNAL_STREAM=$(stat -c %d:%i /dev/null)"); update
  expect 3 "FAILED TO LOGIN$(http '500 Internal Server Error')"$'\n'"$INCOMPLETE" "entry login overview"
}

# --- the password stays with the program ---------------------------------------------------
# During a run stalled on the DNS post, the process's arguments and environment; after it,
# everything it wrote. Neither the password nor its form encoding may show.
case_secrets() {
  start_or_fail --fault dns=stall
  local encoded="s3cret+%26%3D%25%7E+pass"
  sample_process() {
    local i
    for i in 1 2 3 4 5; do
      sleep 1
      tr '\0' '\n' < "/proc/$UPDATER_PID/cmdline" >> "$WORK/cmdline" 2>/dev/null
      tr '\0' '\n' < "/proc/$UPDATER_PID/environ" >> "$WORK/environ" 2>/dev/null
    done
  }
  : > "$WORK/cmdline"; : > "$WORK/environ"
  ON_RUNNING=sample_process update
  expect 3 "FAILED TO SET IP$STALLED" "entry login overview dns"
  grep -qx "$E2E_DOMAIN" "$WORK/cmdline" || fail "the process list did not show the run (sampling failed)"
  local f
  for f in cmdline environ stdout stderr; do
    grep -qF -e "$E2E_PASSWORD" -e "$encoded" -e s3cret "$WORK/$f" && fail "the password shows in $f"
  done
  grep -qF "login.Pass=$encoded" "$WORK/journal" || fail "the login did not carry the password"
}

if [ "${1:-}" = "--case" ]; then
  enter_namespaces "$@"
  world_up "$3" > /dev/null || exit 1
  messages
  "case_$2"
  [ "$failures" = 0 ] && echo "ok"
  exit "$((failures > 0))"
fi

BUILD=$(realpath "$1"); shift
cases=("$@")
[ ${#cases[@]} -gt 0 ] || mapfile -t cases < <(declare -F | awk '$3 ~ /^case_/ {sub("case_", "", $3); print $3}')
# The stalled cases first: each waits out a 30-second limit.
mapfile -t cases < <(printf '%s\n' "${cases[@]}" | awk '{print (/stall|secrets/ ? 0 : 1), $0}' | sort -s -k1,1n | cut -d' ' -f2)
logs=$(mktemp -d /tmp/updater-faults-XXXXXX)
trap 'rm -rf "$logs"' EXIT
jobs_max=${FAULT_JOBS:-8}
for c in "${cases[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
  bash "$0" --case "$c" "$BUILD" > "$logs/$c" 2>&1 &
done
wait
passed=0 failed=0
for c in "${cases[@]}"; do
  if [ "$(tail -n 1 "$logs/$c")" = ok ]; then passed=$((passed + 1)); echo "ok: $c"
  else failed=$((failed + 1)); echo "FAILED: $c"; sed 's/^/    /' "$logs/$c"; continue; fi
  [ -z "${FAULTS_VERBOSE:-}" ] || sed 's/^/    /' "$logs/$c"
done
echo "faults: $passed passed, $failed failed"
[ "$failed" = 0 ]
