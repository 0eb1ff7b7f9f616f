#!/usr/bin/env bash
# Tries the Debian package on a fresh Debian 12 as a user gets it: installs it
# with apt-get into a copy of a minimal root, starts the program there as an
# ordinary user on a virtual X server, then removes it through the package
# manager and, installed again, through the program's own uninstaller, and
# checks that both leave nothing behind. The program counts as started once it
# passed its gate: a developer build's package asks that build's maker service
# on loopback, which this script starts when it is not running (and stops
# again); a package for the maker's real hosts needs them reachable.
#
#   scripts/try-debian-package.sh [DEB]
#
# DEB        the package (default: build/skarvel_*.deb, which `make deb` makes)
# BUILD      the build folder the package came from (default: build)
# BASE_ROOT  a Debian 12 minimal root kept between runs (default:
#            /var/tmp/skarvel-bookworm; made with debootstrap when missing);
#            each run works on a fresh copy of it
# MIRROR     the Debian mirror for debootstrap (default: the one apt uses here,
#            else deb.debian.org); SECURITY_MIRROR the security updates'
#            (default: deb.debian.org/debian-security)
#
# Needs root, debootstrap and the mirror; takes a few minutes (most of it
# apt-get fetching the libraries).
set -euo pipefail

die() { echo "try-debian-package: $*" >&2; exit 1; }
step() { echo "try-debian-package: $*"; }

[[ $(id -u) -eq 0 ]] || die "run as root (it makes a root file system and mounts into it)"
root_dir=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls -t "$root_dir"/build/skarvel_*.deb 2>/dev/null | head -n 1)}
[[ -f $deb ]] || die "no package (make deb builds build/skarvel_<version>_<arch>.deb)"
deb=$(realpath "$deb")
build=$(realpath "${BUILD:-$root_dir/build}")
base=${BASE_ROOT:-/var/tmp/skarvel-bookworm}

if [[ ! -x $base/usr/bin/apt-get ]]; then
  command -v debootstrap >/dev/null || die "debootstrap is missing (apt-get install debootstrap)"
  mirror=${MIRROR:-$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 | awk '{print $2}')}
  mirror=${mirror:-http://deb.debian.org/debian}
  step "making a Debian 12 root in $base from $mirror"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >/dev/null
fi

work=$(mktemp -d /var/tmp/skarvel-try-XXXXXX)
root=$work/root
mounts=()
service_pid=""
cleanup() {
  [[ -z $service_pid ]] || kill "$service_pid" 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -R "${mounts[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
step "copying the root into $root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The sources a Debian 12 installation has: its release, updates and security.
mirror=$(awk '/^deb /{print $2; exit}' "$root/etc/apt/sources.list")
printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s bookworm-security main\n' \
  "$mirror" "$mirror" "${SECURITY_MIRROR:-http://deb.debian.org/debian-security}" >"$root/etc/apt/sources.list"
m() { mount "$@" && mounts+=("${@: -1}"); }
m -t proc proc "$root/proc"
# Slaves, so unmounting them never reaches this machine's own /sys and /dev.
m --rbind /sys "$root/sys"; mount --make-rslave "$root/sys"
m --rbind /dev "$root/dev"; mount --make-rslave "$root/dev"
m -t tmpfs tmpfs "$root/tmp"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

program_dir=/usr/lib/skarvel
installed=("$program_dir" /usr/bin/skarvel /usr/share/applications/skarvel.desktop
           /usr/share/icons/hicolor/128x128/apps/skarvel.png /usr/share/icons/hicolor/scalable/apps/skarvel.svg)
install_package() {
  in_root apt-get install -y -q "$package" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; die "apt-get install failed"; }
  in_root dpkg-query -W -f='${Status}\n' skarvel | grep -qx 'install ok installed' || die "skarvel is not installed"
}
expect_gone() {
  for path in "${installed[@]}"; do
    [[ ! -e $root$path && ! -L $root$path ]] || die "$1 left $path behind"
  done
  [[ $(in_root dpkg-query -W -f='${Status}' skarvel 2>/dev/null || true) != "install ok installed" ]] ||
    die "$1 left the package installed"
}

step "apt-get install ./$(basename "$deb")"
in_root apt-get update -q >/dev/null
install_package
for path in "${installed[@]}"; do [[ -e $root$path ]] || die "the package did not install $path"; done
for program in skarvel zor-helper zor-start; do
  missing=$(in_root ldd "$program_dir/$program" | grep 'not found' || true)
  [[ -z $missing ]] || die "$program lacks libraries the package does not depend on:"$'\n'"$missing"
done
in_root getcap "$program_dir/zor-helper" | grep -q 'cap_net_raw=ep' || die "zor-helper has no capture right"

# Only now the tools that run it here, so they cannot stand in for a missing dependency.
step "starting the program as an ordinary user"
in_root apt-get install -y -q --no-install-recommends xvfb xauth dbus-daemon x11-utils >/dev/null
in_root useradd --create-home player
player_home=/home/player
log=$player_home/.local/share/com.skarvel.app/logs/app.log
# The gate's window is titled "Skarvel" too, and shows when the gate does not
# pass: the program is up once its gate passed and its window is there.
if grep -q '^SKARVEL_POLICY_PUBKEY:STRING=$' "$build/CMakeCache.txt" 2>/dev/null; then
  state=$(sed -n 's/^SKARVEL_MAKER_STATE:PATH=//p' "$build/CMakeCache.txt")
  pid_before=$(cat "$state/service.pid" 2>/dev/null || true)
  bash "$build/maker-service-up.sh"
  pid_after=$(cat "$state/service.pid" 2>/dev/null || true)
  [[ $pid_after == "$pid_before" ]] || service_pid=$pid_after
fi
# shellcheck disable=SC2016
in_root runuser -u player -- env HOME=$player_home xvfb-run --auto-servernum dbus-run-session -- sh -c '
  /usr/bin/skarvel >"$HOME/program.out" 2>&1 &
  program=$!
  for i in $(seq 1 360); do
    if grep -q "liberado na abertura em" "$0" 2>/dev/null && xwininfo -root -tree | grep -q "\"Skarvel\""; then
      kill $program; wait $program; exit 0
    fi
    kill -0 $program 2>/dev/null || exit 1
    sleep 0.5
  done
  kill $program; exit 1' "$log" || {
  cat "$root$player_home/program.out" "$root$log" 2>/dev/null
  die "the program did not start and pass its gate"
}
if grep -q "Error loading icon" "$root$player_home/program.out"; then
  cat "$root$player_home/program.out"; die "the program's icon is missing"
fi
step "it started and passed its gate: $(grep -m1 'liberado na abertura em' "$root$log")"

step "apt-get remove skarvel (with a map image put beside the pages)"
mkdir -p "$root$program_dir/resources/map"
echo '{}' >"$root$program_dir/resources/map/map.json"
in_root apt-get remove -y -q skarvel >/dev/null
expect_gone "apt-get remove"

step "installed again, removed by the program's uninstaller with the user's data"
install_package
settings=$player_home/.config/Skarvel
[[ -d $root$settings ]] || die "the program wrote no settings folder"
printf 1 >"$root$settings/apagar-tudo"
in_root env HOME=$player_home "$program_dir/uninstall" || die "the uninstaller failed"
expect_gone "the uninstaller"
[[ ! -e $root$settings && ! -e $root$player_home/.local/share/com.skarvel.app ]] ||
  die "the uninstaller left the user's data"
step "passed"
