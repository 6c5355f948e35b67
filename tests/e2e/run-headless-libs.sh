#!/usr/bin/env bash
# run-headless-libs.sh BUILD_DIR: a run without a display maps no GUI library, also when the
# environment names a display that is gone or asks for Qt's offscreen platform; and the
# setup commands map none even with a display that answers.
set -uo pipefail
exe=$1/app/BrinkwellDomainUpdater
passed=0 failed=0
# headless SETTING ARGS...: the run ends 2 with its syntax error, and no GUI library was mapped.
headless() {
  local setting=$1; shift
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=/tmp $setting \
          LD_DEBUG=libs timeout 20 "$exe" "$@" 2>&1)
  rc=$?
  gui=$(grep -oE 'calling init: [^ ]*(Qt6Gui|Qt6Widgets|xcb|X11|fontconfig|freetype|GL)[^ ]*' <<<"$out" | sort -u)
  if [ "$rc" = 2 ] && [ -z "$gui" ] && grep -q "^Error: Syntax Error" <<<"$out"; then
    passed=$((passed + 1)); echo "ok: headless with [${setting:-no display}]: $*"
  else
    failed=$((failed + 1)); echo "FAILED: headless with [${setting:-no display}]: $*: status $rc, GUI libraries: $gui"
  fi
}
for setting in "" "DISPLAY=:77" "WAYLAND_DISPLAY=wayland-77" "QT_QPA_PLATFORM=offscreen" \
               "QT_QPA_PLATFORM=minimal"; do
  headless "$setting" a b
done
# A display that answers: the setup commands still open no window. (Their successful runs,
# with a display too, are in run-setup.sh.)
if command -v Xvfb >/dev/null; then
  n=150
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for i in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  headless "DISPLAY=:$n" --domain-id a
  headless "DISPLAY=:$n" --check a b
  kill "$xvfb"; wait "$xvfb" 2>/dev/null
fi
# A display server that answers but refuses us (another user's X server): headless too,
# not an abort in Qt's platform plugin.
if command -v Xvfb >/dev/null && command -v xauth >/dev/null; then
  n=150
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  auth=$(mktemp)
  xauth -f "$auth" -q add ":$n" . "$(openssl rand -hex 16)" 2>/dev/null
  Xvfb ":$n" -auth "$auth" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for i in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$n" XAUTHORITY=/nonexistent \
          timeout 20 "$exe" a b 2>&1)
  rc=$?
  kill "$xvfb"; wait "$xvfb" 2>/dev/null; rm -f "$auth"
  if [ "$rc" = 2 ] && grep -q "^Error: Syntax Error" <<<"$out"; then
    passed=$((passed + 1)); echo "ok: headless with a display that refuses the connection"
  else
    failed=$((failed + 1)); echo "FAILED: a display that refuses the connection: status $rc: $out"
  fi
fi
echo "headless-libs: $passed passed, $failed failed"
[ "$failed" = 0 ]
