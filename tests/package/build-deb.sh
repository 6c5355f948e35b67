#!/usr/bin/env bash
# build-deb.sh SOURCE_DIR OUT_DIR VERSION: builds the Debian packages as `make deb` does
# (scripts/build-deb: dpkg-buildpackage on a copy of the tree): the program, and its window
# apart. Checks that lintian finds nothing to say past debian/'s overrides, checks the control
# fields and file lists, unpacks both into OUT_DIR/root, and runs the unpacked program
# headless: a wrong argument count is the syntax error (status 2), and --version prints the
# version.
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
arch=$(dpkg --print-architecture)
deb=$out/brinkwell-domain-updater_${version}_$arch.deb
gui=$out/brinkwell-domain-updater-gui_${version}_$arch.deb
check "the program's package is $(basename "$deb")" [ -f "$deb" ]
check "the window's package is $(basename "$gui")" [ -f "$gui" ]
[ -f "$deb" ] && [ -f "$gui" ] || exit 1
ln -sf "$deb" "$out/package.deb"
ln -sf "$gui" "$out/package-gui.deb"

# Every tag lintian knows, down to pedantic and informational ones; debian/'s overrides say
# why each remaining one does not apply.
for package in "$deb" "$gui"; do
  tags=$(lintian --pedantic --display-info --tag-display-limit 0 "$package" 2>&1 |
           grep -v '^running with root privileges')
  [ -n "$tags" ] && printf '%s\n' "$tags"
  check "lintian --pedantic --display-info: no tags on $(basename "$package")" [ -z "$tags" ]
done

field() { dpkg-deb -f "$1" "$2"; }
names() { field "$1" Depends | sed 's/ ([^)]*)//g; s/, /\n/g'; }
echo "Depends: $(field "$deb" Depends)"
echo "Depends of the window: $(field "$gui" Depends)"
for package in "$deb" "$gui"; do
  check "$(basename "$package"): version $version" [ "$(field "$package" Version)" = "$version" ]
  check "$(basename "$package"): section net" [ "$(field "$package" Section)" = net ]
  check "$(basename "$package"): a maintainer" [ -n "$(field "$package" Maintainer)" ]
done
check "package names" [ "$(field "$deb" Package) $(field "$gui" Package)" = \
                        "brinkwell-domain-updater brinkwell-domain-updater-gui" ]
check "the program recommends ca-certificates" [ "$(field "$deb" Recommends)" = ca-certificates ]
check "the program suggests the window" [ "$(field "$deb" Suggests)" = brinkwell-domain-updater-gui ]
# A server gets the program with Qt Core, Qt Network and gumbo, and no GUI library.
# (Debian 13 has Qt Core as libqt6core6t64, gumbo as libgumbo3.)
for lib in libc6 'libstdc\+\+6' 'libqt6core6(t64)?' libqt6network6 'libgumbo[0-9]+'; do
  check "the program depends on ${lib//\\/}" grep -qxE "$lib" <(names "$deb")
done
gui_libs=$(names "$deb" | grep -E 'qt6(gui|widgets|opengl|wayland)|x11|xcb|wayland|libgl|egl' | tr '\n' ' ')
check "the program depends on no GUI library ($gui_libs)" [ -z "$gui_libs" ]
check "the window needs this very version of the program" \
  grep -qF "brinkwell-domain-updater (= $version)" <<<"$(field "$gui" Depends)"
for lib in libqt6gui6 libqt6widgets6; do
  check "the window depends on $lib" grep -qxF "$lib" <(names "$gui")
done
check "the window recommends qt6-wayland" [ "$(field "$gui" Recommends)" = qt6-wayland ]
# The module is loaded by path, not by ld.so: no ldconfig, no shlibs.
for package in "$deb" "$gui"; do
  scripts=$(dpkg-deb --ctrl-tarfile "$package" | tar -xOf - --wildcards './p*' 2>/dev/null)
  check "$(basename "$package"): no maintainer script calls ldconfig" \
    bash -c '! grep -q ldconfig <<<"$1"' _ "$scripts"
  check "$(basename "$package"): no shlibs or triggers file" \
    bash -c '! dpkg-deb --ctrl-tarfile "$1" | tar -t | grep -qE "shlibs|triggers"' _ "$package"
done

root=$out/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$gui" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module=usr/lib/$multiarch/BrinkwellDomainUpdater/libBrinkwellDomainUpdater-gui.so
units=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)
units=${units#/}
program_files=(usr/bin/BrinkwellDomainUpdater
       usr/share/man/man1/BrinkwellDomainUpdater.1.gz
       usr/sbin/brinkwell-domain-updater-setup
       usr/share/man/man8/brinkwell-domain-updater-setup.8.gz
       "$units/brinkwell-domain-updater@.service"
       "$units/brinkwell-domain-updater@.timer"
       usr/share/doc/brinkwell-domain-updater/copyright
       usr/share/doc/brinkwell-domain-updater/changelog.gz
       usr/share/doc/brinkwell-domain-updater/README.md.gz
       usr/share/doc/brinkwell-domain-updater/examples/crontab.example
       usr/share/doc/brinkwell-domain-updater/examples/example.conf)
window_files=("$module"
       usr/share/applications/brinkwell-domain-updater.desktop
       usr/share/metainfo/example.brinkwell.domain_updater.metainfo.xml
       usr/share/icons/hicolor/scalable/apps/brinkwell-domain-updater.svg
       usr/share/doc/brinkwell-domain-updater-gui/copyright
       usr/share/doc/brinkwell-domain-updater-gui/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
  window_files+=("usr/share/icons/hicolor/${size}x$size/apps/brinkwell-domain-updater.png")
done
listing() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||'; }
for f in "${program_files[@]}"; do check "the program's package installs /$f" grep -qxF "$f" <(listing "$deb"); done
for f in "${window_files[@]}"; do check "the window's package installs /$f" grep -qxF "$f" <(listing "$gui"); done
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
check "--version: prints the version first" [ "$(head -n 1 "$out/stdout")" = "BrinkwellDomainUpdater $version" ]
check "--version: nothing on stderr" [ ! -s "$out/stderr" ]

[ "$failed" = 0 ] && echo "package: all checks passed"
exit "$failed"
