#!/usr/bin/env bash
# unattended-run.sh BUILD_DIR ROOT DENY_WRITE_EXECUTE: the packaged service's command, taken
# from the unit as installed in ROOT, updates a domain at the stand-ins and then finds nothing
# to do, run as the unit runs it: settings from an instance file, the password as a
# credential on standard input, an unprivileged user (when root) with no capabilities and no
# new privileges, no writable and executable memory, a read-only file system, no HOME and no
# XDG_RUNTIME_DIR. Nothing may appear on stderr, and the update uses no system call and no
# address family that the unit's filters refuse.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
enter_namespaces "$@"
set -e
world_up "$(realpath "$1")"
root=$(realpath "$2") dwe=$(realpath "$3")
service=$root$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)/brinkwell-domain-updater@.service
start_standins
set +e

# The unit's command: /bin/sh -c '...', its lines joined, with systemd's %d, %N, %i and $$
# resolved for the instance home.
script=$(sed -e ':a' -e '/\\$/{N;s/\\\n/ /;ba' -e '}' "$service" |
  sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'$/\1/p")
creds=$WORK/credentials
mkdir -p "$creds" && chmod 711 "$WORK"
script=${script//%d/$creds}
script=${script//%N/brinkwell-domain-updater@home}
script=${script//%i/home}
script=${script//\$\$/\$}
# The package installs under /usr; here the program is in ROOT.
script=${script//\/usr\/bin\//$root/usr/bin/}
echo "command: $script"
printf 'DOMAIN=%s\nDOMAINID=%s\n' "$E2E_DOMAIN" "$E2E_DOMAIN_ID" > "$WORK/home.conf"
# The credentials of an instance that brinkwell-domain-updater-setup made: the sealed
# password as systemd decrypts it, and the unit's empty line for the missing plain one.
printf '%s\n' "$E2E_PASSWORD" > "$creds/brinkwell-domain-updater@home.password"
printf '\n' > "$creds/password"

as_unit=()
if [ "${E2E_REAL_UID:-$(id -u)}" = 0 ]; then
  chown 65534:65534 "$creds"/* && chmod 400 "$creds"/*
  as_unit=(setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs --inh-caps=-all
           --bounding-set=-all)
fi
"$dwe" true; [ $? = 77 ] && dwe=  # a kernel without it: run without

failed=0
run_unit() {
  # The instance's settings as EnvironmentFile= gives them, in an otherwise empty environment.
  ${TRACE:-} unshare --mount --propagation private bash -c '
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

# The trace's lines of the program's process and its threads, from its start on.
program_lines() {
  awk '
    !started && /execve\(".*\/BrinkwellDomainUpdater"/ && / = 0$/ { started = 1; mine[$1] = 1 }
    !started || !($1 in mine) { next }
    { print }
    /^[0-9]+ +(<\.\.\. )?clone3?[( ]/ && match($0, /= [0-9]+$/) { mine[substr($0, RSTART + 2)] = 1 }
  ' "$1"
}
# The names of the system calls in such lines.
call_names() { sed -nE 's/^[0-9]+ +(<\.\.\. )?([a-z_0-9]+).*/\2/p' | sort -u; }
# The calls of SystemCallFilter= groups, groups within groups expanded.
filter_calls() {
  local g
  for g in "$@"; do
    [ "${g#@}" = "$g" ] && { echo "$g"; continue; }
    systemd-analyze syscall-filter --no-pager "$g" | sed 1d | grep -oE '^ +[-a-z_0-9@]+' | tr -d ' ' |
      while read -r n; do case $n in @*) filter_calls "$n" ;; *) echo "$n" ;; esac; done
  done
}

TRACE="strace -f -qq -o $WORK/trace" run_unit
cat "$WORK/err"
check "update: status 0 (was $RC)" [ "$RC" = 0 ]
check "update: the domain points at the new address" [ "$(current_address)" = "$E2E_NEW_IP" ]
check "update: nothing on stderr" [ ! -s "$WORK/err" ]
check "update: the panel accepted the login and the DNS post" \
  bash -c 'grep -q "\"endpoint\":\"dns\"" "$1" && ! grep -q "\"endpoint\":\"\"" "$1"' _ "$WORK/journal"
allowed=$(filter_calls $(sed -n 's/^SystemCallFilter=\([^~]\)/\1/p' "$service") | sort -u)
refused=$(filter_calls $(sed -n 's/^SystemCallFilter=~//p' "$service") | sort -u)
program_lines "$WORK/trace" > "$WORK/program-trace"
calls=$(call_names < "$WORK/program-trace")
check "update: the trace holds the program's calls" grep -qx connect <<<"$calls"
outside=$(comm -23 <(echo "$calls") <(comm -23 <(echo "$allowed") <(echo "$refused")) | tr '\n' ' ')
check "update: every system call passes SystemCallFilter= (not: $outside)" [ -z "$outside" ]
# Less libselinux's probe as it loads (Debian 13's Qt Network brings it, through libproxy, GIO
# and libmount): without /proc/filesystems it takes SELinux for off.
proc=$(grep -oE '"/proc/[^"]*"' "$WORK/program-trace" |
  grep -vE '"/proc/((self|thread-self|[0-9]+)(/|")|filesystems")' | sort -u | tr '\n' ' ')
check "update: opens nothing in /proc but its own, as ProcSubset=pid leaves it (not: $proc)" [ -z "$proc" ]
families=$(grep -oE 'socket\(AF_[A-Z0-9]+' "$WORK/program-trace" | cut -d'(' -f2 | sort -u)
unit_families=$(sed -n 's/^RestrictAddressFamilies=//p' "$service" | tr ' ' '\n')
outside=$(comm -23 <(echo "$families") <(sort -u <<<"$unit_families") | tr '\n' ' ')
check "update: every socket's family passes RestrictAddressFamilies= (not: $outside)" [ -z "$outside" ]

before=$(journal_count)
run_unit
cat "$WORK/err"
check "nothing to do: status 0 (was $RC)" [ "$RC" = 0 ]
check "nothing to do: no request to the panel" [ "$(journal_count)" = "$before" ]
check "nothing to do: nothing on stderr" [ ! -s "$WORK/err" ]
[ -z "$dwe" ] && echo "note: the kernel cannot deny writable executable memory; ran without"
[ "$failed" = 0 ] && echo "unattended run: all checks passed"
exit "$failed"
