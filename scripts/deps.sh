#!/usr/bin/env bash
# deps.sh: installs the Debian packages that building needs; with "package", also those that
# building the Debian package needs, with "test", those of every test, and with "roots" only what
# scripts/root.sh needs to make a root of another release.
set -euo pipefail

build_packages=(
  cmake ninja-build g++ pkgconf
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
  libjpeg62-turbo-dev libpulse-dev libasound2-dev libsndfile1-dev
  fonts-dejavu-core qt6-translations-l10n
)
package_packages=(build-essential debhelper dpkg-dev)
test_packages=(
  xvfb openbox icewm twm xdotool x11-utils imagemagick python3 util-linux valgrind
  libjpeg-turbo-progs sox pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
  clang
  desktop-file-utils appstream dbus at-spi2-core python3-pyatspi orca speech-dispatcher
  lintian man-db
  libxcb-damage0-dev mutter kwin-x11 kwin-wayland kwin-style-breeze xfwm4 weston xwayland qt6-wayland qt6ct
  locales
)

wanted=("${build_packages[@]}")
case ${1:-} in
  package) wanted+=("${package_packages[@]}") ;;
  test) wanted+=("${package_packages[@]}" "${test_packages[@]}") ;;
  roots) wanted=(mmdebstrap arch-test gpg) ;;
esac

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
updated=
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  [ -n "$updated" ] || "${sudo[@]}" apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}
install_missing "${wanted[@]}"

# The sanitizers' and libFuzzer's runtime of the clang this release installs: its major
# version is the one that the clang package depends on.
if [ "${1:-}" = test ]; then
  major=$(dpkg-query -W -f='${Depends}' clang | sed -n 's/.*clang-\([0-9][0-9]*\)\b.*/\1/p')
  [ -n "$major" ] || { echo "deps.sh: no clang-N among clang's dependencies" >&2; exit 1; }
  install_missing "libclang-rt-$major-dev"
  # KDE's platform theme for Qt 6 and its Breeze style, where the release has them (Plasma 6, from
  # Debian 13): they hand a Qt 6 program the desktop's colour scheme, as a Plasma 6 desktop does.
  if ! dpkg-query -W -f='${Status}' plasma-integration 2>/dev/null | grep -q "install ok installed"; then
    [ -n "$updated" ] || compgen -G '/var/lib/apt/lists/*_Packages' >/dev/null || { "${sudo[@]}" apt-get update -qq; updated=1; }
    if apt-cache show --no-all-versions plasma-integration 2>/dev/null | grep -q '^Depends:.*libqt6gui6'; then
      install_missing plasma-integration kde-style-breeze
    fi
  fi
fi
