#!/usr/bin/env bash
# check-docs.sh ROOT VERSION: the installed man page formats without a warning and has its
# sections; the desktop entry passes desktop-file-validate and starts the program.
set -uo pipefail
root=$1 version=$2
page=$root/usr/share/man/man1/BrinkwellDomainUpdater.1
entry=$root/usr/share/applications/brinkwell-domain-updater.desktop
failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -n "$warnings" ] && printf '%s\n' "$warnings"
check "groff -man -ww: no warnings" [ -z "$warnings" ]
text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1 | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "HEADLESS RUNS" "EXIT STATUS" ENVIRONMENT FILES \
               EXAMPLES SECURITY; do
  check "man page section $section" grep -qx "$section" <<<"$text"
done
check "man page footer names version $version" grep -q "BrinkwellDomainUpdater $version" <<<"$text"
check "synopsis: --help, --version" \
  grep -qE -- '--help \| --version' <<<"$text"

remarks=$(desktop-file-validate "$entry" 2>&1); rc=$?
[ -n "$remarks" ] && printf '%s\n' "$remarks"
check "desktop-file-validate: no remarks" [ "$rc$remarks" = 0 ]
check "desktop entry starts the program" grep -qx 'Exec=BrinkwellDomainUpdater' "$entry"
check "desktop entry's icon is installed" \
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$entry").png" ]

[ "$failed" = 0 ] && echo "docs: all checks passed"
exit "$failed"
