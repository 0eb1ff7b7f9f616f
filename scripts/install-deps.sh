#!/usr/bin/env bash
# Installs every Debian package Skarvel needs to build, run and test.
# Safe to run again: it asks apt only for what is missing, and updates the
# package lists at most once per run.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config git
  # shell and libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libfmt-dev
  libcurl4-openssl-dev libsodium-dev zlib1g-dev libcpp-httplib-dev libssl-dev libarchive-dev
  libtesseract-dev tesseract-ocr-eng
  libx11-dev libxi-dev libxrandr-dev libxfixes-dev libxext-dev libxcomposite-dev libxtst-dev
  libdbusmenu-glib-dev libcap-dev libcap2-bin pkexec
  # fonts for the pages in all 13 languages (Chinese, Japanese and Korean included)
  fonts-dejavu-core fonts-noto-cjk libgl1-mesa-dri
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libfuzzer-14-dev libclang-rt-14-dev
  xvfb xauth openbox metacity xcompmgr xdotool dbus dbus-daemon dbus-x11 imagemagick
  # update packages: signing them (scripts/publish-update.sh), and a second build's objects reused
  minisign ccache
  # the Debian package (make deb): CPack reads the programs' libraries with file and dpkg-shlibdeps
  file dpkg-dev
  x11-utils x11-xserver-utils procps nodejs python3 libglib2.0-bin iproute2
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
updated=no
update_lists() {
  [[ $updated == yes ]] && return
  "${sudo[@]}" apt-get update -qq
  updated=yes
}

# The page tests must run on the Node.js a newcomer's Debian ships. A machine
# that carries another build of the nodejs package (a vendor's newer one) gets
# Debian's put back, so the tests here run on what everyone else runs.
debian_nodejs_versions() { apt-cache madison nodejs 2>/dev/null | awk -F'|' '$3 ~ /debian/ {gsub(/ /, "", $2); print $2}'; }
installed_node=$(dpkg-query -W -f='${Version}' nodejs 2>/dev/null || true)
if [[ -n $installed_node ]]; then
  debian_node=$(debian_nodejs_versions)
  [[ -n $debian_node ]] || { update_lists; debian_node=$(debian_nodejs_versions); }
  if [[ -n $debian_node ]] && ! grep -qxF "$installed_node" <<<"$debian_node"; then
    wanted_node=$(head -n 1 <<<"$debian_node")
    echo "install-deps: nodejs $installed_node is not Debian's; installing Debian's $wanted_node"
    install_node() {
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends --allow-downgrades "nodejs=$1"
    }
    # Lists older than the mirror may name a version it no longer carries.
    if ! install_node "$wanted_node"; then
      update_lists
      wanted_node=$(debian_nodejs_versions | head -n 1)
      [[ -n $wanted_node ]] && install_node "$wanted_node" ||
        echo "install-deps: warning: Debian's nodejs could not be installed; the page tests run on $installed_node"
    fi
  fi
fi

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
update_lists
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
