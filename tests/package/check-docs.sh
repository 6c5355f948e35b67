#!/usr/bin/env bash
# check-docs.sh ROOT VERSION SOURCE_DIR: the installed man page formats without a warning and
# has its sections; the desktop entry and the AppStream metainfo pass their validators and
# name each other, the program and the installed icons; the icons have transparency; the
# README names the module's folder as installed. The set-up command's page too formats cleanly.
set -uo pipefail
root=$1 version=$2 src=$3
page=$root/usr/share/man/man1/BrinkwellDomainUpdater.1.gz
entry=$root/usr/share/applications/brinkwell-domain-updater.desktop
metainfo=$root/usr/share/metainfo/example.brinkwell.domain_updater.metainfo.xml
icons=$root/usr/share/icons/hicolor
failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
[ -n "$warnings" ] && printf '%s\n' "$warnings"
check "groff -man -ww: no warnings" [ -z "$warnings" ]
text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1 | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "HEADLESS RUNS" "EXIT STATUS" ENVIRONMENT FILES \
               EXAMPLES SECURITY; do
  check "man page section $section" grep -qx "$section" <<<"$text"
done
check "man page footer names version $version" grep -q "BrinkwellDomainUpdater $version" <<<"$text"
setup_page=$root/usr/share/man/man8/brinkwell-domain-updater-setup.8.gz
warnings=$(zcat "$setup_page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
[ -n "$warnings" ] && printf '%s\n' "$warnings"
check "the set-up command's page: groff -man -ww: no warnings" [ -n "$(zcat "$setup_page")" -a -z "$warnings" ]
setup_text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$setup_page" 2>&1 | col -b)
for section in NAME SYNOPSIS DESCRIPTION COMMANDS "THE SEALED PASSWORD" "EXIT STATUS" FILES EXAMPLES; do
  check "the set-up command's page: section $section" grep -qx "$section" <<<"$setup_text"
done
check "the set-up command's page: footer names version $version" grep -q "BrinkwellDomainUpdater $version" <<<"$setup_text"
check "synopsis: --help, --version" \
  grep -qE -- '--help \| --version' <<<"$text"
# The steps to the DOMAINID, in the order the window test clicks them.
steps='Get Session ID, Login,? (and )?then Get Domain ID'
check "man page: the DOMAINID steps begin with the session" \
  grep -qE "$steps" <<<"$(tr -s '[:space:]' ' ' <<<"$text")"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/BrinkwellDomainUpdater" --help | tr -s '[:space:]' ' ')
check "--help: the DOMAINID steps begin with the session" grep -qE "$steps" <<<"$help"

remarks=$(desktop-file-validate "$entry" 2>&1); rc=$?
[ -n "$remarks" ] && printf '%s\n' "$remarks"
check "desktop-file-validate: no remarks" [ "$rc$remarks" = 0 ]
check "desktop entry starts the program" grep -qx 'Exec=BrinkwellDomainUpdater' "$entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
check "desktop entry's icon is installed, scalable and 48 px" \
  [ -f "$icons/scalable/apps/$icon.svg" -a -f "$icons/48x48/apps/$icon.png" ]
# Docks tie the window to its entry by WM_CLASS (X11) and the app id (Wayland): both are
# the entry's id, which the program sets (the window test checks that side).
check "StartupWMClass is the entry's id" grep -qx "StartupWMClass=$(basename "$entry" .desktop)" "$entry"
for png in "$icons"/*x*/apps/"$icon".png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  check "icon $size: RGBA, ${size/x/ x }" \
    bash -c 'file "$1" | grep -qF "${2/x/ x }, 8-bit/color RGBA"' _ "$png" "$size"
done

# The reserved .example domain of the id is unknown to the validator: its one remark. The
# validator before AppStream 1.0 (Debian 12's) does not know the <developer> tag yet either.
remarks=$(appstreamcli validate --pedantic --no-net --no-color "$metainfo" 2>&1); rc=$?
printf '%s\n' "$remarks"
check "appstreamcli validate --pedantic: passes (status $rc)" [ "$rc" = 0 ]
check "appstreamcli validate --pedantic: no remark but the .example id" \
  bash -c '! grep -E "^[EWIP]: " <<<"$1" | grep -vE " cid-maybe-not-rdns | unknown-tag developer$"' \
  _ "$remarks"
check "metainfo launches the desktop entry" \
  grep -qF "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo"
check "metainfo: a screenshot and a content rating" \
  bash -c 'grep -q "<screenshot type=\"default\">" "$1" && grep -q "<content_rating type=\"oars-1.1\"" "$1"' _ "$metainfo"
check "metainfo: this version" grep -qF "<release version=\"$version\"" "$metainfo"

# The README says where the module goes, with <arch> for the multiarch folder.
readme_dir=$(grep -oE '/usr/lib/[^ ]*/BrinkwellDomainUpdater/' "$src/README.md" | head -1)
installed=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/BrinkwellDomainUpdater/
check "README's module folder ($readme_dir) is the installed one" \
  [ "${readme_dir/<arch>/$(dpkg-architecture -qDEB_HOST_MULTIARCH)}" = "$installed" -a -d "$root$installed" ]

[ "$failed" = 0 ] && echo "docs: all checks passed"
exit "$failed"
