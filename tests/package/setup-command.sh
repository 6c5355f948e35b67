#!/usr/bin/env bash
# setup-command.sh BUILD_DIR DEB: brinkwell-domain-updater-setup as the package installs it,
# against the stand-ins. add checks before it writes anything and then writes the settings and
# the sealed password, with the password in no argument, environment or file; the unit's
# command, given the credentials as systemd gives them, updates with the sealed password, and
# with the plain one of an instance set up by hand; add again replaces the password; list
# shows the instances; remove leaves nothing of its instance and changes nothing else.
#
# All of it in a copy-on-write view of / (an overlay in the namespaces of scripts/lib.sh, then
# a chroot into it) where the package is installed and no systemd runs, so the machine itself
# is never changed. What systemd does with the unit's credentials is emulated from the unit's
# own lines (run_instance).
# shellcheck disable=SC2016  # the bash -c scripts in single quotes take their values as arguments
set -uo pipefail
# shellcheck disable=SC1091
source "$(dirname "$0")/../../scripts/lib.sh"
[ -n "${E2E_INSIDE:-}" ] || need_root "dpkg, mounts, chroot, another user" "$@"
enter_namespaces "$@"
set -e
# A password of this run's own: no file could hold it before.
E2E_PASSWORD="s3cret &=%~ $RANDOM$RANDOM pass"
world_up "$(realpath "$1")"
deb=$(realpath "$2")
package=brinkwell-domain-updater
setup=/usr/sbin/$package-setup
dir=/etc/$package
units=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)
wants=/etc/systemd/system/timers.target.wants

# The view: the package installed on a copy of this machine, the world's names and CA in it.
view=$WORK/view root=$WORK/view/root
mkdir -p "$view" && mount -t tmpfs tmpfs "$view"
# The view holds the machine's /dev: unmounted before the world's folder is removed, or left.
trap 'umount -R "$view" 2> /dev/null || umount -R -l "$view"
      if findmnt -rn -o TARGET | grep -qF "$WORK/"; then stop_standins; echo "left $WORK: still mounted"
      else world_down; fi' EXIT
overlay_root / "$view"
mount -t tmpfs tmpfs "$root/tmp"
world_into "$root"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
quiet() { "$@" > "$WORK/cmd.log" 2>&1 || { cat "$WORK/cmd.log"; return 1; }; }
in_root dpkg -s $package > /dev/null 2>&1 && quiet in_root dpkg --purge $package
cp "$deb" "$root/tmp/package.deb"
quiet in_root dpkg -i /tmp/package.deb

# A second account whose login is no domain of its list.
LOST=lost.example
printf '198.51.100.9\t%s\n' "$LOST" >> "$WORK/hosts"
standins() { start_standins --account "$LOST" "$E2E_PASSWORD" --domain "$E2E_SHOP" 111111111 198.51.100.1 "$@"; }
# The domain back at its old address, and the panel started afresh with the password now set.
reset_domain() {
  printf '%s%s\t%s\n%s\t%s\n198.51.100.9\t%s\n' "$PREAMBLE" 198.51.100.1 "$E2E_SHOP" \
    "$E2E_OLD_IP" "$E2E_DOMAIN" "$LOST" > "$WORK/hosts"
  standins "$@"
}
standins
set +e

failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# setup ARGS...: the installed command in the view, the line PASSWORD_IN (the password unless
# told) on standard input; sets RC, OUT and ERR. Every process it starts is traced at its
# execve, arguments and environment, and every process's command line is sampled while it runs.
setup() {
  : > "$WORK/journal"
  rm -f "$WORK/stop"
  # (The stand-in panel's own command line holds the account's password.)
  (while [ ! -e "$WORK/stop" ]; do
     printf '%s\n' /proc/[0-9]*/cmdline | grep -v "^/proc/$PANEL_PID/" | xargs cat 2> /dev/null
   done) > "$WORK/cmdlines" &
  local sampler=$!
  printf '%s\n' "${PASSWORD_IN-$E2E_PASSWORD}" |
    strace -f -qq -v -s 4096 -e trace=execve -o "$WORK/execs" chroot "$root" \
      env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 $setup "$@" > "$WORK/out" 2> "$WORK/err"
  RC=$?
  touch "$WORK/stop"; wait "$sampler"
  OUT=$(cat "$WORK/out") ERR=$(cat "$WORK/err")
}
# What the view holds: every path the view's upper layer and its /run and /tmp have, each
# with its type, mode and owner, and every file's checksum.
state() {
  local d
  for d in "$view/upper" "$root/run" "$root/tmp"; do
    (cd "$d" && find . -printf "${d##*/}/%P %y %m %U\n" | sort &&
      find . -type f -exec md5sum {} + | sed "s|  \./|  ${d##*/}/|" | sort -k 2)
  done
}
# The paths whose entry differs between two states, as the view's root names them.
changed_paths() {
  diff <(echo "$1") <(echo "$2") |
    sed -nE 's/^[<>] ([0-9a-f]{32}  )?([^ ]*).*/\2/p' | sed -E 's|^upper/|/|; s|^(run\|tmp)/|/\1/|' |
    sort -u | tr '\n' ' '
}
# shellcheck disable=SC2317  # called through check
nothing_written() { [ "$(state)" = "$1" ]; }
# Files of the view that hold the password, plain or as the login post encodes it.
files_with_password() {
  local encoded
  encoded=$(grep -o 'login\.Pass=[^&"]*' "$WORK/journal" | head -1 | cut -d= -f2)
  grep -rlaF -e "$E2E_PASSWORD" ${encoded:+-e "$encoded"} "$view/upper" "$root/run" "$root/tmp"
}
# The instance's files and timer link that exist.
instance_files() {
  local f
  for f in "$dir/$1.conf" "$dir/$1.password" "$dir/$1.password.cred" "$wants/$package@$1.timer"; do
    [ -e "$root$f" ] || [ -L "$root$f" ] && echo "$f"
  done
}

REFUSED="The Velmora control panel did not accept the login for $E2E_DOMAIN: check the domain and password."$'\n  cause: The panel answered with its login form'
NOT_LISTED="The domain list of the Velmora control panel does not name $LOST: check the domain."
WRONG_ID="The Velmora control panel lists $E2E_DOMAIN with the DOMAINID $E2E_DOMAIN_ID, not 999999999."

# --- a check that fails writes nothing --------------------------------------------------
# PASSWORD (blank: the right one)|ARGS|STATUS|STDERR
refusals=(
  "wrong|add home $E2E_DOMAIN|3|$REFUSED"
  "|add lost $LOST|3|$NOT_LISTED"
  "|add home $E2E_DOMAIN --domain-id 999999999|3|$WRONG_ID"
  "(empty)|add home $E2E_DOMAIN|2|$package-setup: the password is empty"
  "|add ../home $E2E_DOMAIN|2|$package-setup: NAME must be 1 to 64 letters, digits, dots, underscores or hyphens, beginning with a letter or digit (not \"../home\")"
)
# Before any instance, and again once there is one.
refuse_all() {
  local case before pw args status message
  for case in "${refusals[@]}"; do
    IFS='|' read -r -d '' pw args status message <<<"$case"
    message=${message%$'\n'}
    case $pw in '') pw=$E2E_PASSWORD ;; '(empty)') pw='' ;; esac
    before=$(state)
    # shellcheck disable=SC2086
    PASSWORD_IN=$pw setup $args
    check "$1$args: status $status (was $RC)" [ "$RC" = "$status" ]
    check "$1$args: says why${ERR:+ ($ERR)}" [ "$ERR" = "$message" ]
    check "$1$args: wrote nothing ($(changed_paths "$before" "$(state)"))" nothing_written "$before"
  done
}
refuse_all ""
check "no failed add made $dir" [ ! -e "$root$dir" ]

# --- add -------------------------------------------------------------------------------
reset_domain --fault login=delay:500  # long enough for the sampler to see the program run
setup add home "$E2E_DOMAIN"
printf '%s\n' "$OUT" "$ERR"
check "add: status 0 (was $RC)" [ "$RC" = 0 ]
check "add: found the DOMAINID" grep -qxF "DOMAINID of $E2E_DOMAIN: $E2E_DOMAIN_ID" <<<"$OUT"
check "add: shows the check's line" \
  grep -qxF "$E2E_DOMAIN points at $E2E_OLD_IP; an update would set it to $E2E_NEW_IP" <<<"$OUT"
check "add: the check changed nothing at the panel" [ "$(current_address)" = "$E2E_OLD_IP" ]
check "add: says it could not start the timer without systemd" \
  grep -qF "Enabled $package@home.timer, but systemd is not running here (a container or a chroot): could not start it." <<<"$OUT"
check "add: names the journal command" grep -qxF "Its runs: journalctl -u $package@home.service" <<<"$OUT"
check "add: wrote the settings" [ "$(grep -v '^#' "$root$dir/home.conf")" = "DOMAIN=$E2E_DOMAIN"$'\n'"DOMAINID=$E2E_DOMAIN_ID" ]
check "add: the sealed password, root's alone" [ "$(stat -c '%a %U' "$root$dir/home.password.cred")" = "600 root" ]
check "add: no password in the clear" [ ! -e "$root$dir/home.password" ]
check "add: enabled the timer" [ "$(readlink "$root$wants/$package@home.timer")" = "$units/$package@.timer" ]
check "add: systemctl says the timer is enabled" [ "$(in_root systemctl is-enabled $package@home.timer)" = enabled ]
check "add: ran the program's --domain-id and --check, and systemd-creds" \
  bash -c 'grep -c "execve(\"/usr/bin/BrinkwellDomainUpdater\", \[\"/usr/bin/BrinkwellDomainUpdater\", \"--\(domain-id\|check\)\"" "$1" | grep -qx 2 &&
           grep -q "execve(\"/usr/bin/systemd-creds\", \[\"systemd-creds\", \"encrypt\"" "$1"' _ "$WORK/execs"
check "add: no process had the password as argument or in its environment" \
  bash -c '! grep -qF -- "$1" "$2"' _ "$E2E_PASSWORD" "$WORK/execs"
check "add: the samples caught the program's command lines" \
  bash -c 'tr "\0" " " < "$1" | grep -qF -- "--check $2"' _ "$WORK/cmdlines" "$E2E_DOMAIN"
check "add: no sampled command line held the password" bash -c '! grep -qaF -- "$1" "$2"' _ "$E2E_PASSWORD" "$WORK/cmdlines"
check "add: the panel took the password from the check's login" grep -q '"endpoint":"login"' "$WORK/journal"
left=$(files_with_password | tr '\n' ' ')
check "add: no file of the view holds the password ($left)" [ -z "$left" ]
decrypted=$(in_root systemd-creds decrypt --name=$package@home.password "$dir/home.password.cred" - 2> /dev/null)
check "systemd-creds decrypt gives the password back" [ "$decrypted" = "$E2E_PASSWORD" ]
check "the sealed password decrypts under its instance's name only" \
  bash -c '! "$@" > /dev/null 2>&1' _ in_root systemd-creds decrypt --name=$package@work.password "$dir/home.password.cred" -

# --- the unit's command, with the credentials as systemd passes them -------------------
service=$root$units/$package@.service
# run_instance NAME: each credential of the unit's LoadCredentialEncrypted= (decrypted) and
# LoadCredential= lines, systemd's way: the file's content when it exists, else the
# SetCredential= of the same ID, else the start fails (status 243/CREDENTIALS); then the unit's
# command, as the service's user, with the instance's settings as EnvironmentFile= gives them.
# Sets RC and ERR.
run_instance() {
  local name=$1 creds=/run/credentials/$package@$1.service kind id path line loads=()
  declare -A fallback=()
  while IFS= read -r line; do
    line=${line//%N/$package@$name} && line=${line//%i/$name}
    kind=${line%%=*} id=${line#*=} path=${id#*:} id=${id%%:*}
    case $kind in
      SetCredential) fallback[$id]=$path ;;
      *) loads+=("$kind $id $path") ;;
    esac
  done < <(grep -E '^(LoadCredentialEncrypted|LoadCredential|SetCredential)=' "$service")
  mkdir -p "$root$creds" && mount -t tmpfs -o mode=700 tmpfs "$root$creds"
  for line in "${loads[@]}"; do
    read -r kind id path <<<"$line"
    if [ ! -e "$root$path" ] && [ -n "${fallback[$id]+set}" ]; then
      printf '%b' "${fallback[$id]}" > "$root$creds/$id"
    elif ! if [ "$kind" = LoadCredentialEncrypted ]; then
             in_root systemd-creds decrypt --name="$id" "$path" - > "$root$creds/$id"
           else
             cp "$root$path" "$root$creds/$id"
           fi 2> "$WORK/err"; then
      RC=243 ERR=$(cat "$WORK/err")
      umount "$root$creds" && rmdir "$root$creds"
      return
    fi
  done
  chown -R 65534:65534 "$root$creds" && chmod 400 "$root$creds"/* && chmod 500 "$root$creds"
  # The command: continued lines joined, systemd's specifiers and $$ resolved.
  local script
  script=$(sed -e ':a' -e '/\\$/{N;s/\\\n/ /;ba' -e '}' "$service" |
    sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'$/\1/p")
  script=${script//%d/$creds} script=${script//%N/$package@$name} script=${script//%i/$name}
  script=${script//\$\$/\$}
  chroot "$root" bash -c '
    set -a; source "$1"; set +a; shift
    exec env -i PATH=/usr/bin:/bin DOMAIN="$DOMAIN" DOMAINID="$DOMAINID" CREDENTIALS_DIRECTORY="$1" \
      setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs /bin/sh -c "$2"' \
    _ "$dir/$name.conf" "$creds" "$script" > "$WORK/out" 2> "$WORK/err"
  RC=$?
  ERR=$(cat "$WORK/err")
  umount "$root$creds" && rmdir "$root$creds"
}

reset_domain
run_instance home
check "the unit's command with the sealed password: status 0 (was $RC; $ERR)" [ "$RC" = 0 ]
check "the unit's command with the sealed password: updated the domain" [ "$(current_address)" = "$E2E_NEW_IP" ]

# --- an instance set up by hand, and one with no password ------------------------------
printf 'DOMAIN=%s\nDOMAINID=%s\n' "$E2E_DOMAIN" "$E2E_DOMAIN_ID" > "$root$dir/work.conf"
install -m 600 /dev/null "$root$dir/work.password"
printf '%s\n' "$E2E_PASSWORD" > "$root$dir/work.password"
reset_domain
run_instance work
check "an instance by hand, plain password: status 0 (was $RC; $ERR)" [ "$RC" = 0 ]
check "an instance by hand, plain password: updated the domain" [ "$(current_address)" = "$E2E_NEW_IP" ]
printf 'DOMAIN=%s\nDOMAINID=%s\n' "$E2E_DOMAIN" "$E2E_DOMAIN_ID" > "$root$dir/bare.conf"
: > "$WORK/journal"
run_instance bare
check "no password: status 2 (was $RC)" [ "$RC" = 2 ]
check "no password: the error names both files" \
  [ "$ERR" = "<3>Error: No password for bare: neither $dir/bare.password.cred nor $dir/bare.password holds one ($package-setup add bare DOMAIN seals it)" ]
check "no password: no request" [ ! -s "$WORK/journal" ]
rm "$root$dir/bare.conf"

# --- list --------------------------------------------------------------------------------
setup list
printf '%s\n' "$OUT"
check "list: status 0 (was $RC; $ERR)" [ "$RC" = 0 ]
check "list: home, sealed, its timer enabled" \
  grep -qE "^home +$E2E_DOMAIN +$E2E_DOMAIN_ID +sealed +enabled +unknown: systemd is not running$" <<<"$OUT"
check "list: work, in the clear, its timer disabled" \
  grep -qE "^work +$E2E_DOMAIN +$E2E_DOMAIN_ID +in the clear +disabled " <<<"$OUT"
check "list: a header and the two" [ "$(wc -l <<<"$OUT")" = 3 ]

# --- add again: a failed check keeps the instance, a passing one replaces its password --
refuse_all "home exists: "
old_password=$E2E_PASSWORD
E2E_PASSWORD="n3w &=%~ $RANDOM$RANDOM pass"
reset_domain
# On a terminal: asked for without echo. The password goes in once the prompt shows.
rm -f "$WORK/tty-in" && mkfifo "$WORK/tty-in"
script -qfec "chroot $root env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 $setup add home $E2E_DOMAIN --domain-id $E2E_DOMAIN_ID" \
  "$WORK/typescript" < "$WORK/tty-in" > /dev/null &
typist=$!
exec 3> "$WORK/tty-in"
for _ in $(seq 200); do grep -q "Password for $E2E_DOMAIN: " "$WORK/typescript" 2> /dev/null && break; sleep 0.05; done
printf '%s\n' "$E2E_PASSWORD" >&3
exec 3>&-
wait "$typist"; RC=$?
tr -d '\r' < "$WORK/typescript" | sed 's/^/  | /'
check "add again, on a terminal: status 0 (was $RC)" [ "$RC" = 0 ]
check "add again, on a terminal: asked for the password" grep -qF "Password for $E2E_DOMAIN: " "$WORK/typescript"
check "add again, on a terminal: did not echo it" bash -c '! grep -qF -- "$1" "$2"' _ "$E2E_PASSWORD" "$WORK/typescript"
check "add again: the given DOMAINID, checked" grep -qF "$E2E_DOMAIN points at $E2E_OLD_IP" "$WORK/typescript"
decrypted=$(in_root systemd-creds decrypt --name=$package@home.password "$dir/home.password.cred" - 2> /dev/null)
check "add again: the sealed password is the new one" [ "$decrypted" = "$E2E_PASSWORD" ]
run_instance home
check "add again: the unit's command logs in with the new password (status $RC; $ERR)" \
  [ "$RC" = 0 -a "$(current_address)" = "$E2E_NEW_IP" ]
# An instance by hand, added: its plain password goes.
setup add work "$E2E_DOMAIN"
check "add over an instance by hand: status 0 (was $RC; $ERR)" [ "$RC" = 0 ]
check "add over an instance by hand: its plain password is gone" \
  [ -e "$root$dir/work.password.cred" -a ! -e "$root$dir/work.password" ]
left=$(E2E_PASSWORD=$old_password files_with_password; files_with_password)
check "add again: no file of the view holds either password (${left//$'\n'/ })" [ -z "$left" ]

# --- remove ----------------------------------------------------------------------------
before=$(state)
setup remove home
printf '%s\n' "$OUT" "$ERR"
check "remove: status 0 (was $RC)" [ "$RC" = 0 ]
left=$(instance_files home | tr '\n' ' ')
check "remove: nothing of the instance is left ($left)" [ -z "$left" ]
check "remove: systemctl says the timer is disabled" [ "$(in_root systemctl is-enabled $package@home.timer)" = disabled ]
changed=$(changed_paths "$before" "$(state)")
check "remove: changed nothing else ($changed)" \
  [ "$changed" = "$dir/home.conf $dir/home.password.cred $wants/$package@home.timer " ]
check "remove: the other instance stays" [ -n "$(instance_files work)" ]
setup remove home
check "remove again: status 1 (was $RC)" [ "$RC" = 1 ]
check "remove again: says there is no such instance" [ "$ERR" = "$package-setup: there is no instance home" ]

if command -v shellcheck > /dev/null; then
  check "shellcheck: the set-up command" shellcheck "$root$setup"
else
  echo "FAILED: shellcheck is not installed (scripts/install-deps installs it)"; failed=1
fi

# --- purge -----------------------------------------------------------------------------
check "dpkg --purge" quiet in_root dpkg --purge $package
left=$(instance_files work | tr '\n' ' ')
check "purged: nothing of the instances is left, sealed passwords included ($left)" \
  [ -z "$left" -a ! -e "$root$dir" ]

[ "$failed" = 0 ] && echo "setup command: all checks passed"
exit "$failed"
