#!/usr/bin/env bash
# build-deb.sh SOURCE_DIR OUT_DIR VERSION: builds the Debian package as `make deb` does
# (scripts/build-deb: dpkg-buildpackage on a copy of the tree), checks that lintian finds
# nothing to say past debian/'s overrides, checks the control fields and file list, unpacks
# it into OUT_DIR/root, and runs the unpacked program headless: a wrong argument count is
# the syntax error (status 2), and --version prints the version.
set -uo pipefail
src=$1 out=$2 version=$3
failed=0
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

rm -rf "$out" && mkdir -p "$out"
start=$(date +%s)
if ! JOBS=${JOBS:-4} "$src/scripts/build-deb" "$out" > "$out/build.log" 2>&1; then
  tail -60 "$out/build.log"; echo "FAILED: scripts/build-deb"; exit 1
fi
echo "built in $(( $(date +%s) - start ))s"
deb=$out/brinkwell-domain-updater_${version}_$(dpkg --print-architecture).deb
check "the package is $(basename "$deb")" [ -f "$deb" ]
[ -f "$deb" ] || exit 1
ln -sf "$deb" "$out/package.deb"

# Every tag lintian knows, down to pedantic and informational ones; debian/'s overrides say
# why each remaining one does not apply.
tags=$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1 |
         grep -v '^running with root privileges')
[ -n "$tags" ] && printf '%s\n' "$tags"
check "lintian --pedantic --display-info: no tags" [ -z "$tags" ]

info=$(dpkg-deb -I "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
depends=$(field Depends)
echo "Depends: $depends"
check "package name" [ "$(field Package)" = brinkwell-domain-updater ]
check "version $version" [ "$(field Version)" = "$version" ]
check "section net" [ "$(field Section)" = net ]
check "a maintainer" [ -n "$(field Maintainer)" ]
check "recommends ca-certificates and qt6-wayland" [ "$(field Recommends)" = "ca-certificates, qt6-wayland" ]
# The program needs Qt Core, Qt Network and gumbo; the GUI module adds Qt Widgets and Gui.
# (Debian 13 has Qt Core as libqt6core6t64, gumbo as libgumbo3.)
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for lib in libc6 'libstdc\+\+6' 'libqt6core6(t64)?' libqt6network6 'libgumbo[0-9]+' libqt6gui6 \
  libqt6widgets6; do
  check "depends on $lib" grep -qxE "$lib" <<<"$names"
done
# The module is loaded by path, not by ld.so: no ldconfig, no shlibs.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - --wildcards './p*' 2>/dev/null)
check "no maintainer script calls ldconfig" bash -c '! grep -q ldconfig <<<"$1"' _ "$scripts"
check "no shlibs or triggers file" \
  bash -c '! dpkg-deb --ctrl-tarfile "$1" | tar -t | grep -qE "shlibs|triggers"' _ "$deb"

root=$out/root
dpkg-deb -x "$deb" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module=usr/lib/$multiarch/BrinkwellDomainUpdater/libBrinkwellDomainUpdater-gui.so
units=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)
units=${units#/}
files=(usr/bin/BrinkwellDomainUpdater "$module"
       usr/share/applications/brinkwell-domain-updater.desktop
       usr/share/metainfo/example.brinkwell.domain_updater.metainfo.xml
       usr/share/icons/hicolor/scalable/apps/brinkwell-domain-updater.svg
       usr/share/man/man1/BrinkwellDomainUpdater.1.gz
       "$units/brinkwell-domain-updater@.service"
       "$units/brinkwell-domain-updater@.timer"
       usr/share/doc/brinkwell-domain-updater/copyright
       usr/share/doc/brinkwell-domain-updater/changelog.gz
       usr/share/doc/brinkwell-domain-updater/README.md.gz
       usr/share/doc/brinkwell-domain-updater/examples/crontab.example
       usr/share/doc/brinkwell-domain-updater/examples/example.conf)
for size in 16 22 24 32 48 64 128 256; do
  files+=("usr/share/icons/hicolor/${size}x$size/apps/brinkwell-domain-updater.png")
done
for f in "${files[@]}"; do check "installs /$f" [ -f "$root/$f" ]; done
check "the GUI module finds all its libraries" \
  bash -c '! ldd "$1" | grep -q "not found"' _ "$root/$module"
# Debian's hardening: stack protector, BIND_NOW and a position-independent program.
exe=$root/usr/bin/BrinkwellDomainUpdater
check "stack protector" bash -c 'nm -D "$1" | grep -q __stack_chk_fail' _ "$exe"
for f in "$exe" "$root/$module"; do
  check "BIND_NOW: ${f#"$root"/}" bash -c 'readelf -d "$1" | grep -qE "FLAGS.*(BIND_NOW|NOW)"' _ "$f"
done
check "position-independent program" bash -c 'readelf -h "$1" | grep -q "DYN "' _ "$exe"

headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" "$@" > "$out/stdout" 2> "$out/stderr"; }
headless one two; rc=$?
check "wrong argument count: status 2 (was $rc)" [ "$rc" = 2 ]
check "wrong argument count: the syntax error on stderr" \
  [ "$(cat "$out/stderr")" = "Error: Syntax Error: BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID." ]
check "wrong argument count: nothing on stdout" [ ! -s "$out/stdout" ]
headless --version; rc=$?
check "--version: status 0 (was $rc)" [ "$rc" = 0 ]
check "--version: prints the version" [ "$(cat "$out/stdout")" = "BrinkwellDomainUpdater $version" ]
check "--version: nothing on stderr" [ ! -s "$out/stderr" ]

[ "$failed" = 0 ] && echo "package: all checks passed"
exit "$failed"
