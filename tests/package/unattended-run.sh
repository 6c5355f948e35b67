#!/usr/bin/env bash
# unattended-run.sh BUILD_DIR ROOT DENY_WRITE_EXECUTE: the packaged service's command, taken
# from the unit as installed in ROOT, updates a domain at the stand-ins and then finds nothing
# to do, run as the unit runs it: settings from an instance file, the password as a
# credential on standard input, an unprivileged user (when root) with no capabilities and no
# new privileges, no writable and executable memory, a read-only file system, no HOME and no
# XDG_RUNTIME_DIR. Nothing may appear on stderr.
set -uo pipefail
source "$(dirname "$0")/../e2e/lib.sh"
enter_namespaces "$@"
set -e
world_up "$(realpath "$1")"
root=$(realpath "$2") dwe=$(realpath "$3")
service=$root/usr/lib/systemd/system/brinkwell-domain-updater@.service
start_standins
set +e

# The unit's command: /bin/sh -c '...', with systemd's %d and $$ resolved.
script=$(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'$/\1/p" "$service")
creds=$WORK/credentials
mkdir -p "$creds" && chmod 711 "$WORK"
script=${script//%d/$creds}
script=${script//\$\$/\$}
# The package installs under /usr; here the program is in ROOT.
script=${script//\/usr\/bin\//$root/usr/bin/}
echo "command: $script"
printf 'DOMAIN=%s\nDOMAINID=%s\n' "$E2E_DOMAIN" "$E2E_DOMAIN_ID" > "$WORK/home.conf"
printf '%s\n' "$E2E_PASSWORD" > "$creds/password"

as_unit=()
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$creds/password" && chmod 400 "$creds/password"
  as_unit=(setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs --inh-caps=-all
           --bounding-set=-all)
fi
"$dwe" true; [ $? = 77 ] && dwe=  # a kernel without it: run without

failed=0
run_unit() {
  # The instance's settings as EnvironmentFile= gives them, in an otherwise empty environment.
  unshare --mount --propagation private bash -c '
    mount -o remount,bind,ro / 2>/dev/null || mount -o remount,ro /
    set -a; source "$1"; set +a; shift
    exec env -i PATH=/usr/bin:/bin DOMAIN="$DOMAIN" DOMAINID="$DOMAINID" \
      CREDENTIALS_DIRECTORY="$1" "${@:2}"' _ "$WORK/home.conf" "$creds" \
    "${as_unit[@]}" $dwe /bin/sh -c "$script" > "$WORK/out" 2> "$WORK/err"
  RC=$?
}
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

run_unit
cat "$WORK/err"
check "update: status 0 (was $RC)" [ "$RC" = 0 ]
check "update: the domain points at the new address" [ "$(current_address)" = "$E2E_NEW_IP" ]
check "update: nothing on stderr" [ ! -s "$WORK/err" ]
check "update: the panel accepted the login and the DNS post" \
  bash -c 'grep -q "\"endpoint\":\"dns\"" "$1" && ! grep -q "\"endpoint\":\"\"" "$1"' _ "$WORK/journal"
before=$(journal_count)
run_unit
cat "$WORK/err"
check "nothing to do: status 0 (was $RC)" [ "$RC" = 0 ]
check "nothing to do: no request to the panel" [ "$(journal_count)" = "$before" ]
check "nothing to do: nothing on stderr" [ ! -s "$WORK/err" ]
[ -z "$dwe" ] && echo "note: the kernel cannot deny writable executable memory; ran without"
[ "$failed" = 0 ] && echo "unattended run: all checks passed"
exit "$failed"
