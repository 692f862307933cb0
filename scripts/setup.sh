#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent, and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-httpserver-dev qt6-websockets-dev
    qt6-svg-dev qt6-l10n-tools
    libpcre2-dev libssl-dev openssl gettext
    xvfb xauth x11-utils xdotool imagemagick dbus-x11 dunst trayer procps
    clang libclang-rt-14-dev llvm curl
    desktop-file-utils appstream lintian libglib2.0-bin weston qt6-wayland
    linux-kbuild-6.1
    qt6-translations-l10n at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus-bin
    # A real web application for the end-to-end test, run by the test itself
    # on loopback: Tiny Tiny RSS, Apache with PHP and PostgreSQL.
    tt-rss apache2-bin libapache2-mod-php8.2 php-cli php-pgsql php-intl php-mbstring php-xml
    postgresql dbconfig-no-thanks
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
# The feed reader's database is the test's own: no configuration of one here.
echo "tt-rss tt-rss/dbconfig-install boolean false" | "${sudo[@]}" debconf-set-selections
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The packages' services are not wanted on this machine: the test starts
# what it needs. (Where nothing runs services, there is nothing to stop.)
if [ -d /run/systemd/system ]; then
    for unit in tt-rss.service postgresql.service apache2.service; do
        "${sudo[@]}" systemctl disable --now --quiet "$unit" 2>/dev/null || true
    done
fi
