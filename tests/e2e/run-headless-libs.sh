#!/usr/bin/env bash
# run-headless-libs.sh BUILD_DIR: a run without a display maps no GUI library, also when the
# environment names a display that is gone or asks for Qt's offscreen platform.
set -uo pipefail
exe=$1/app/BrinkwellDomainUpdater
passed=0 failed=0
for setting in "" "DISPLAY=:77" "WAYLAND_DISPLAY=wayland-77" "QT_QPA_PLATFORM=offscreen" \
               "QT_QPA_PLATFORM=minimal"; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=/tmp $setting \
          LD_DEBUG=libs timeout 20 "$exe" a b 2>&1)
  rc=$?
  gui=$(grep -oE 'calling init: [^ ]*(Qt6Gui|Qt6Widgets|xcb|X11|fontconfig|freetype|GL)[^ ]*' <<<"$out" | sort -u)
  if [ "$rc" = 2 ] && [ -z "$gui" ] && grep -q "^Error: Syntax Error" <<<"$out"; then
    passed=$((passed + 1)); echo "ok: headless with [${setting:-no display}]"
  else
    failed=$((failed + 1)); echo "FAILED: headless with [${setting:-no display}]: status $rc, GUI libraries: $gui"
  fi
done
echo "headless-libs: $passed passed, $failed failed"
[ "$failed" = 0 ]
