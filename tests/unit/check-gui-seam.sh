#!/usr/bin/env bash
# check-gui-seam.sh BUILD_DIR: what the GUI module binds from the program is exactly what the
# program exports of its own code (gui/module.dynlist): nothing the module calls is missing,
# and nothing the list names is left unused.
set -uo pipefail
app=$1/app
program=$app/BrinkwellDomainUpdater module=$app/libBrinkwellDomainUpdater-gui.so
work=$(mktemp -d /tmp/gui-seam-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The module's undefined symbols less those its own libraries define: what it needs of the program.
nm -D --undefined-only "$module" | awk '{print $2}' | sed 's/@.*//' | sort -u > "$work/undefined"
for lib in $(ldd "$module" | awk '/=>/ {print $3}'); do
  nm -D --defined-only "$lib" 2>/dev/null | awk '{print $3}'
done | sed 's/@.*//' | sort -u > "$work/libraries"
comm -23 "$work/undefined" "$work/libraries" | grep -v -e '^_ITM_' -e '^__gmon_start__$' > "$work/needs"
nm -D --defined-only "$program" | awk '{print $3}' | sort -u > "$work/exports"
# The program's own code, by namespace; the linker also exports a few library templates.
own='^(vcl|browser|panel|address|diagnostics|rtl|variant|app)::|^typeinfo for (vcl|browser|panel)::'
own_exports=$(c++filt < "$work/exports" | grep -E "$own" | sort)
own_needs=$(c++filt < "$work/needs" | grep -E "$own" | sort)
failed=0
missing=$(comm -23 "$work/needs" "$work/exports" | c++filt)
if [ -n "$missing" ]; then echo "FAILED: the module needs what the program does not export:"; echo "$missing"; failed=1
else echo "ok: the program exports all the module needs ($(wc -l < "$work/needs") symbols)"; fi
unused=$(comm -23 <(echo "$own_exports") <(echo "$own_needs"))
if [ -n "$unused" ]; then echo "FAILED: exported but not used by the module (take it off the list):"; echo "$unused"; failed=1
else echo "ok: the program exports nothing of its own that the module does not use"; fi
if [ -z "$own_needs" ]; then echo "FAILED: no symbols found (nm or c++filt missing?)"; failed=1; fi
exit "$failed"
