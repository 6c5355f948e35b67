#!/usr/bin/env bash
# build-deb.sh BUILD_DIR OUT_DIR VERSION MODULE_DIR: builds the .deb from the build folder,
# checks its control fields and file list, unpacks it into OUT_DIR/root, and runs the
# installed program headless: a wrong argument count is the syntax error (status 2), and
# --version prints the version.
set -uo pipefail
build=$1 out=$2 version=$3 module_dir=$4
failed=0
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

rm -rf "$out" && mkdir -p "$out/cpack"
if ! (cd "$build" && cpack -G DEB -B "$out/cpack") > "$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"; echo "FAILED: cpack -G DEB"; exit 1
fi
deb=$(ls "$out"/cpack/*.deb)
info=$(dpkg-deb -I "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
depends=$(field Depends)
echo "Depends: $depends"
check "package name" [ "$(field Package)" = brinkwell-domain-updater ]
check "version $version" [ "$(field Version)" = "$version" ]
check "section net" [ "$(field Section)" = net ]
check "a maintainer" [ -n "$(field Maintainer)" ]
# The program needs Qt Core, Qt Network and gumbo; the GUI module adds Qt Widgets and Gui.
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for lib in libc6 libstdc++6 libqt6core6 libqt6network6 libgumbo1 libqt6gui6 libqt6widgets6; do
  check "depends on $lib" grep -qxF "$lib" <<<"$names"
done

root=$out/root
dpkg-deb -x "$deb" "$root"
files=(usr/bin/BrinkwellDomainUpdater
       "usr/bin/$module_dir/libBrinkwellDomainUpdater-gui.so"
       usr/share/applications/brinkwell-domain-updater.desktop
       usr/share/man/man1/BrinkwellDomainUpdater.1
       usr/lib/systemd/system/brinkwell-domain-updater@.service
       usr/lib/systemd/system/brinkwell-domain-updater@.timer
       usr/share/doc/brinkwell-domain-updater/README.md
       usr/share/doc/brinkwell-domain-updater/examples/crontab.example
       usr/share/doc/brinkwell-domain-updater/examples/example.conf)
for size in 16 22 24 32 48 64 128 256; do
  files+=("usr/share/icons/hicolor/${size}x$size/apps/brinkwell-domain-updater.png")
done
for f in "${files[@]}"; do check "installs /$f" [ -f "$root/$f" ]; done
check "the GUI module finds all its libraries" \
  bash -c '! ldd "$1" | grep -q "not found"' _ "$root/usr/bin/$module_dir/libBrinkwellDomainUpdater-gui.so"

exe=$root/usr/bin/BrinkwellDomainUpdater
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
