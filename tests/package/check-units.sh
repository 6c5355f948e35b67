#!/usr/bin/env bash
# check-units.sh ROOT WORK_DIR: the packaged systemd units, as unpacked into ROOT, pass
# systemd-analyze verify without a single remark, templates and an instance, name a program
# that the package installs, keep the password out of the unit, load the sealed password or
# else the plain one, name the program in the journal, and stay hardened.
set -uo pipefail
root=$1 work=$2
units=$root$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)
service=$units/brinkwell-domain-updater@.service
timer=$units/brinkwell-domain-updater@.timer
# An instance, home, as systemctl enable brinkwell-domain-updater@home.timer would load it.
rm -rf "$work" && mkdir -p "$work"
cp "$service" "$timer" "$work/"
ln -s brinkwell-domain-updater@.service "$work/brinkwell-domain-updater@home.service"
ln -s brinkwell-domain-updater@.timer "$work/brinkwell-domain-updater@home.timer"
instance=$work/brinkwell-domain-updater@home.service
failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# verify also looks up the Documentation= man page: the package's own.
remarks=$(MANPATH=$root/usr/share/man systemd-analyze verify "$service" "$timer" "$instance" \
           "$work/brinkwell-domain-updater@home.timer" 2>&1); rc=$?
[ -n "$remarks" ] && printf '%s\n' "$remarks"
check "systemd-analyze verify: status 0 (was $rc)" [ "$rc" = 0 ]
# It only warns about unknown keys and bad values: any remark fails.
check "systemd-analyze verify: no remarks" [ -z "$remarks" ]

# The unit's lines, continued ones joined as systemd joins them.
joined=$(sed -e ':a' -e '/\\$/{N;s/\\\n/ /;ba' -e '}' "$service")
exec_start=$(sed -n 's/^ExecStart=//p' <<<"$joined")
program=$(grep -oE '"/[^"]*BrinkwellDomainUpdater"' <<<"$exec_start" | tr -d '"')
check "ExecStart names the installed program ($program)" [ -x "$root$program" ]
check "the password is read from a credential, as PASSWORD -" \
  grep -qF -- '- "$$DOMAINID" < "$$file"' <<<"$exec_start"
check "the credentials come from the instance's sealed and plain password files" \
  grep -qzF $'LoadCredentialEncrypted=%N.password:/etc/brinkwell-domain-updater/%i.password.cred\nLoadCredential=password:/etc/brinkwell-domain-updater/%i.password\n' "$service"
check "a oneshot service" grep -qx 'Type=oneshot' "$service"
check "the timer runs it every 5 minutes" grep -qx 'OnUnitActiveSec=5min' "$timer"
check "the journal names the program" grep -qx 'SyslogIdentifier=BrinkwellDomainUpdater' "$service"

# systemd's own rating of an instance, 0 (locked down) to 10: today 1.3; fail past 1.5.
report=$(systemd-analyze security --offline=true --no-pager --threshold=15 "$instance" 2>&1); rc=$?
grep -F 'Overall exposure' <<<"$report"
check "systemd-analyze security: exposure at most 1.5" [ "$rc" = 0 ]

rm -rf "$work"
[ "$failed" = 0 ] && echo "units: all checks passed"
exit "$failed"
