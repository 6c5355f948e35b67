#!/usr/bin/env bash
# minimal-root.sh BUILD_DIR DEB GUI_DEB WORK_DIR: the packages on a server's install. On a
# minimal root of this machine's Debian release (debootstrap --variant=minbase, made once and
# kept in MINIMAL_ROOT), apt installs the program's package: with its own Recommends, on
# Debian 12, at most 25 new packages and 80 MiB; no GUI library even with the libraries'
# Recommends; and an unattended run from there updates the stand-in domain. Then the
# window's package brings the GUI module and its libraries, and the window opens on a display.
#
# Each stage works in an overlay of the kept root, in a mount namespace of its own, so the
# root stays as debootstrap made it. Installing needs Debian's mirror (MIRROR); the runs
# happen in private network namespaces, against the stand-ins on loopback.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/../../scripts/lib.sh"
. /etc/os-release
release=${VERSION_CODENAME:?}
kept=${MINIMAL_ROOT:-/var/cache/brinkwell-domain-updater/minbase-$release}
archives=$kept.archives  # the downloaded packages, kept beside the root for the next run
mirror=${MIRROR:-http://deb.debian.org/debian}
# The bounds: Debian 12's are the goal. Debian 13's Qt Network links libproxy 0.5, whose
# backends bring GIO, libcurl with GnuTLS and their kin: some 18 packages more, whatever the
# program asks of Qt.
case $release in
  bookworm) own_count=25 own_mib=80 all_count=40 all_mib=100 ;;
  *) own_count=45 own_mib=85 all_count=60 all_mib=115 ;;
esac
GUI_LIBRARIES='^(libqt6(gui|widgets|opengl|wayland|xcb)|qt6-wayland|libx11|libxcb|libwayland|libgl[1x]|libglvnd|libegl|libgles|libgbm|libdrm|mesa|libfontconfig|libfreetype)'

failed=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# The overlay of the kept root at $work/root, with what a chroot needs to run apt or the
# program; every stage's changes stay in $work/upper for the next.
overlay() { overlay_root "$kept" "$work"; }
in_root() { chroot "$work/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

case ${MINIMAL_ROOT_STAGE:-} in
  "")
    need_root "debootstrap, chroot, apt" "$@"
    build=$(realpath "$1") deb=$(realpath "$2") gui=$(realpath "$3") work=$4
    if [ ! -d "$kept" ]; then
      command -v debootstrap > /dev/null || { echo "FAILED: debootstrap is not installed"; exit 1; }
      echo "making a minimal $release root in $kept (once)"
      mkdir -p "$(dirname "$kept")"
      if ! debian_root "$release" "$kept" "$mirror" --variant=minbase > "$kept.log" 2>&1; then
        tail -20 "$kept.log"; echo "FAILED: debootstrap $release"; exit 1
      fi
    fi
    mkdir -p "$archives/partial"
    rm -rf "$work" && mkdir -p "$work"
    work=$(realpath "$work")
    cp "$deb" "$work/package.deb" && cp "$gui" "$work/package-gui.deb"
    export build work kept archives
    for stage in install run install-gui window; do
      if [ "${stage#install}" != "$stage" ]; then
        MINIMAL_ROOT_STAGE=$stage unshare --mount --propagation private "$0"
      else
        E2E_INSIDE=1 MINIMAL_ROOT_STAGE=$stage unshare --net --mount --fork "$0"
      fi || failed=1
    done
    rm -rf "$work"
    [ "$failed" = 0 ] && echo "minimal root: all checks passed"
    exit "$failed" ;;

  install)
    set -e
    overlay
    mount --bind "$archives" "$work/root/var/cache/apt/archives"
    cp /etc/resolv.conf "$work/root/etc/resolv.conf"
    cp "$work/package.deb" "$work/root/tmp/"
    in_root dpkg-query -W -f '${Package}\n' > "$work/before"
    in_root apt-get update -q > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
    set +e
    # What the program needs and recommends itself, as apt would install it without the
    # Recommends of Debian's own libraries (Qt Core's translations, GLib's data, D-Bus's
    # daemon), which apt's default adds and no package depending on them can turn off.
    own=$(in_root apt-get install -s -q --no-install-recommends /tmp/package.deb ca-certificates |
            awk '/^Inst / {print $2}')
    count=$(wc -l <<<"$own")
    kib=$(dpkg-deb -f "$work/package.deb" Installed-Size)
    for p in $(grep -vx brinkwell-domain-updater <<<"$own"); do
      kib=$((kib + $(in_root apt-cache show --no-all-versions "$p" | sed -n 's/^Installed-Size: //p')))
    done
    echo "the program and its own Recommends: $count packages, $((kib / 1024)) MiB"
    check "the program and its own Recommends: at most $own_count new packages ($count)" \
      [ "$count" -le "$own_count" ]
    check "the program and its own Recommends: at most $own_mib MiB ($((kib / 1024)) MiB)" \
      [ "$kib" -le $((own_mib * 1024)) ]
    DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q /tmp/package.deb > "$work/apt.log" 2>&1
    rc=$?
    [ "$rc" = 0 ] || cat "$work/apt.log"
    check "apt installs the program's package with apt's default Recommends" [ "$rc" = 0 ]
    in_root dpkg-query -W -f '${Package} ${Installed-Size}\n' > "$work/after"
    new=$(awk 'NR == FNR {had[$1] = 1; next} !($1 in had)' "$work/before" "$work/after")
    count=$(wc -l <<<"$new")
    kib=$(awk '{s += $2} END {print s + 0}' <<<"$new")
    echo "with apt's default Recommends: $count packages, $((kib / 1024)) MiB: $(cut -d' ' -f1 <<<"$new" | tr '\n' ' ')"
    # The libraries' Recommends add some 10 packages and 25 MiB; a GUI library would bring a
    # hundred and more.
    check "with apt's default Recommends: at most $all_count new packages ($count)" \
      [ "$count" -le "$all_count" ]
    check "with apt's default Recommends: at most $all_mib MiB ($((kib / 1024)) MiB)" \
      [ "$kib" -le $((all_mib * 1024)) ]
    check "ca-certificates came as recommended" grep -q '^ca-certificates ' <<<"$new"
    gui=$(cut -d' ' -f1 <<<"$new" | grep -E "$GUI_LIBRARIES" | tr '\n' ' ')
    check "no GUI library among them ($gui)" [ -z "$gui" ]
    exit "$failed" ;;

  run)
    set -e
    world_up "$build"
    overlay
    world_into "$work/root"
    start_standins
    set +e
    printf '%s\n' "$E2E_PASSWORD" |
      in_root /usr/bin/BrinkwellDomainUpdater "$E2E_DOMAIN" - "$E2E_DOMAIN_ID" > "$WORK/out" 2> "$WORK/err"
    rc=$?
    cat "$WORK/err"
    check "an unattended run from the minimal root: status 0 (was $rc)" [ "$rc" = 0 ]
    check "it said nothing" [ "$(cat "$WORK/out" "$WORK/err")" = "" ]
    check "the domain points at the new address" [ "$(current_address)" = "$E2E_NEW_IP" ]
    exit "$failed" ;;

  install-gui)
    set -e
    overlay
    mount --bind "$archives" "$work/root/var/cache/apt/archives"
    cp /etc/resolv.conf "$work/root/etc/resolv.conf"
    cp "$work/package-gui.deb" "$work/root/tmp/"
    set +e
    # Qt's Wayland platform, which it recommends, is for Wayland sessions; the check below is on X.
    DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends \
      /tmp/package-gui.deb > "$work/apt.log" 2>&1
    rc=$?
    [ "$rc" = 0 ] || cat "$work/apt.log"
    check "apt installs the window's package" [ "$rc" = 0 ]
    module=$(in_root dpkg -L brinkwell-domain-updater-gui | grep 'libBrinkwellDomainUpdater-gui.so$')
    check "the window's package holds the GUI module" [ -n "$module" ]
    check "it brought every library the module needs" \
      bash -c '! chroot "$1" ldd "$2" | grep -q "not found"' _ "$work/root" "$module"
    exit "$failed" ;;

  window)
    set -e
    world_up "$build"
    overlay
    n=$((100 + $$ % 400))
    mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix
    Xvfb ":$n" -nolisten tcp -screen 0 800x600x24 > /dev/null 2>&1 &
    xvfb=$!
    mkdir -p "$work/root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$work/root/tmp/.X11-unix"
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    set +e
    in_root env DISPLAY=":$n" /usr/bin/BrinkwellDomainUpdater > "$WORK/out" 2> "$WORK/err" &
    program=$!
    caption="Brinkwell's Dynamic DNS Updater for $PROVIDER"
    shown=
    for _ in $(seq 600); do
      DISPLAY=":$n" xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\"" && { shown=1; break; }
      sleep 0.1
    done
    kill "$program" "$xvfb" 2>/dev/null; wait "$program" "$xvfb" 2>/dev/null
    [ -n "$shown" ] || cat "$WORK/err"
    check "with the window's package, the window opens on a display" [ -n "$shown" ]
    exit "$failed" ;;
esac
