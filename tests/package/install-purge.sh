#!/usr/bin/env bash
# install-purge.sh DEB GUI_DEB WORK_DIR: installs the program's package and its window's on
# this machine as it stands, runs it,
# follows the man page's timer example from the fresh install, enables a second instance
# the way a maintainer script would, removes and then purges the package, and checks that
# nothing is left: no file, no unit link, no enablement state, no settings or password, sealed
# or not.
#
# All of it happens in a copy-on-write view of / (an overlay in a private mount namespace,
# then a chroot into it), so the machine itself is never changed, whatever the outcome, and
# the test can run beside any other.
set -uo pipefail
package=brinkwell-domain-updater
case ${INSTALL_PURGE_STAGE:-} in
  "")
    source "$(dirname "$0")/../../scripts/lib.sh"
    need_root "dpkg, mounts, chroot" "$@"
    rm -rf "$3" && mkdir -p "$3"
    exec unshare --mount --propagation private env INSTALL_PURGE_STAGE=view \
      "$(realpath "$0")" "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")" ;;
  view)
    work=$3
    set -e
    source "$(dirname "$0")/../../scripts/lib.sh"
    mount -t tmpfs tmpfs "$work"
    overlay_root / "$work"
    cp "$1" "$work/root/tmp/package.deb"
    cp "$2" "$work/root/tmp/package-gui.deb"
    cp "$0" "$work/root/tmp/install-purge.sh"
    exec chroot "$work/root" env INSTALL_PURGE_STAGE=inside bash /tmp/install-purge.sh ;;
esac

failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
quiet() { "$@" > /tmp/cmd.log 2>&1 || { cat /tmp/cmd.log; return 1; }; }
leftovers() {
  find /etc/systemd /var/lib/systemd /etc/$package /usr/bin/BrinkwellDomainUpdater \
    -name "$package*" -o -name 'BrinkwellDomainUpdater*' 2>/dev/null
}
# This view starts as the machine is: a copy installed there does not count.
for p in $package-gui $package; do dpkg -s $p > /dev/null 2>&1 && quiet dpkg --purge $p; done

check "dpkg -i" quiet dpkg -i /tmp/package.deb /tmp/package-gui.deb
for p in $package $package-gui; do
  check "installed: $p" bash -c 'dpkg -s '$p' | grep -qx "Status: install ok installed"'
done
{ dpkg -L $package; dpkg -L $package-gui; } > /tmp/listed
# What the package put there, less its folders (some, like /lib, are the system's own).
while read -r f; do [ -d "$f" ] || echo "$f"; done < /tmp/listed > /tmp/files
version=$(dpkg-deb -f /tmp/package.deb Version)
check "--version answers from /usr/bin" [ "$(BrinkwellDomainUpdater --version | head -n 1)" = "BrinkwellDomainUpdater $version" ]
check "the module is in its folder of the window's package" \
  bash -c 'dpkg -L '$package-gui' | grep -qE "^/usr/lib/[^/]+/BrinkwellDomainUpdater/libBrinkwellDomainUpdater-gui.so$"'

# The man page's example of the timer, as the page shows it, from its first line to the
# enabling one: the password comes from a pipe instead of a question, and the timer is only
# enabled, as nothing runs systemd here.
example=$(MANWIDTH=200 man -l /usr/share/man/man1/BrinkwellDomainUpdater.1.gz 2>/dev/null | col -b |
  sed -n '/packaged systemd timer/,/systemctl enable/p' | sed '1,2d; s/^[[:space:]]*//')
sed 's/^/  | /' <<<"$example"
example=${example//systemd-ask-password \"Password:\"/printf \'s3cret\\n\'}
example=${example//enable --now/enable}
check "the man page's example runs from the fresh install" bash -ec "$example"
dir=/etc/$package
check "the example made the instance's settings" \
  [ "$(cat $dir/home.conf 2>/dev/null)" = $'DOMAIN=my-home.example\nDOMAINID=123456789' ]
check "the example sealed the password under the instance's name" \
  [ "$(systemd-creds decrypt --name=$package@home.password $dir/home.password.cred - 2>/dev/null)" = s3cret ]
check "the example enabled the timer" [ -L /etc/systemd/system/timers.target.wants/$package@home.timer ]
# (It cannot read an instance's unit, and says so, but enables it through systemctl.)
DPKG_MAINTSCRIPT_PACKAGE=$package deb-systemd-helper enable $package@work.timer > /dev/null 2>&1
check "deb-systemd-helper enabled a second instance" \
  [ -L /etc/systemd/system/timers.target.wants/$package@work.timer ]
printf 'DOMAIN=work.example\n' > $dir/work.conf

# No systemd runs here: from now on a stand-in for systemctl, first in PATH, notes what the
# maintainer scripts ask of a running one. (A container's policy-rc.d, which forbids
# deb-systemd-invoke to act, is not this machine's policy for services.)
rm -f /usr/sbin/policy-rc.d
mkdir -p /run/systemd/system /usr/local/sbin
printf '#!/bin/sh\necho "$*" >> /tmp/systemctl.log\n' > /usr/local/sbin/systemctl
chmod +x /usr/local/sbin/systemctl
export PATH=/usr/local/sbin:$PATH
: > /tmp/systemctl.log
check "dpkg -i again (an upgrade)" quiet dpkg -i /tmp/package.deb /tmp/package-gui.deb
check "upgraded: systemd reloaded its units, and nothing was stopped" \
  [ "$(cat /tmp/systemctl.log)" = "--system daemon-reload" ]
check "upgraded: the instances stay enabled" [ -L /etc/systemd/system/timers.target.wants/$package@home.timer ]
: > /tmp/systemctl.log
check "dpkg -r" quiet dpkg -r $package-gui $package
check "removed: every running instance stopped" \
  grep -qxF "stop $package@*.timer $package@*.service" /tmp/systemctl.log
check "removed: the program is gone" [ ! -e /usr/bin/BrinkwellDomainUpdater ]
check "removed: the settings stay until purge" [ -f $dir/home.password.cred ]

# A service link made by hand, as an admin might for a run at boot: the purge takes it too.
mkdir -p /etc/systemd/system/multi-user.target.wants
ln -s "$(grep -m1 "/$package@.service$" /tmp/listed)" \
  /etc/systemd/system/multi-user.target.wants/$package@boot.service
check "dpkg --purge" quiet dpkg --purge $package-gui $package
check "purged: systemd reloaded its units" grep -qx -- "--system daemon-reload" /tmp/systemctl.log
check "purged: dpkg knows nothing of either package" \
  bash -c '! dpkg -L '$package' > /dev/null 2>&1 && ! dpkg -L '$package-gui' > /dev/null 2>&1'
left=$(while read -r f; do [ -e "$f" ] || [ -L "$f" ] && echo "$f"; done < /tmp/files)
check "purged: no file of the package is left (${left//$'\n'/ })" [ -z "$left" ]
left=$(leftovers | tr '\n' ' ')
check "purged: no link, state, setting or password is left ($left)" [ -z "$left" ]
[ "$failed" = 0 ] && echo "install-purge: all checks passed"
exit "$failed"
