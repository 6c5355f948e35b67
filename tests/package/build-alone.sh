#!/usr/bin/env bash
# build-alone.sh SOURCE_DIR WORK_DIR: BUILD_TESTING=OFF configures the program alone, without a
# warning, never looking for GTest, OpenSSL or cpp-httplib, and the build holds no test,
# stand-in or benchmark.
set -uo pipefail
src=$1 work=$2
rm -rf "$work"
if ! cmake -S "$src" -B "$work" -G Ninja -DBUILD_TESTING=OFF > "$work.log" 2>&1; then
  cat "$work.log"; echo "FAILED: configure with BUILD_TESTING=OFF"; exit 1
fi
failed=0
targets=$(ninja -C "$work" -t targets all | cut -d: -f1)
for t in app/BrinkwellDomainUpdater app/libBrinkwellDomainUpdater-gui.so; do
  if grep -qx "$t" <<<"$targets"; then echo "ok: builds $t"; else echo "FAILED: no $t"; failed=1; fi
done
extra=$(grep -E '^(tests|standins|bench)/' <<<"$targets" | head -5)
if [ -z "$extra" ]; then echo "ok: no tests, stand-ins or benchmarks"; else echo "FAILED: builds $extra"; failed=1; fi
looked=$(grep -oE '^(GTest_DIR|OPENSSL_[A-Z_]+|HTTPLIB_[A-Z_]+)' "$work/CMakeCache.txt" | head -3 | tr '\n' ' ')
if [ -z "$looked" ]; then echo "ok: never looks for GTest, OpenSSL, cpp-httplib"; else echo "FAILED: looked: $looked"; failed=1; fi
if grep -qi "warning" "$work.log"; then cat "$work.log"; echo "FAILED: configure warned"; failed=1; fi
rm -rf "$work" "$work.log"
exit "$failed"
