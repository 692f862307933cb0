#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent, and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-httpserver-dev qt6-websockets-dev
    qt6-svg-dev qt6-l10n-tools libqt6sql6-sqlite qt6-charts-dev libqt6charts6
    libpcre2-dev libssl-dev openssl gettext
    xvfb xauth x11-utils xdotool imagemagick dbus-x11 dunst trayer procps
    clang libclang-rt-14-dev llvm curl
    desktop-file-utils appstream lintian libglib2.0-bin weston qt6-wayland
    linux-kbuild-6.1
    qt6-translations-l10n at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus-bin
    locales
    # A real web application for the end-to-end test, run by the test itself
    # on loopback: Tiny Tiny RSS, Apache with PHP and PostgreSQL.
    tt-rss apache2-bin libapache2-mod-php8.2 php-cli php-pgsql php-intl php-mbstring php-xml
    postgresql dbconfig-no-thanks media-types
)

# The languages the programs are translated into, run with LANG=<locale> in
# the tests and the demo: without the C library's locale the framework
# falls back to C.UTF-8 and warns at every start.
locales=(fr_FR.UTF-8 de_DE.UTF-8)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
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
fi

# locale -a spells "fr_FR.UTF-8" as "fr_FR.utf8".
generate=()
for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "${l%%.*}.utf-\?8" || generate+=("$l")
done
if [ ${#generate[@]} -gt 0 ]; then
    echo "setup: generating the locales ${generate[*]}"
    for l in "${generate[@]}"; do
        grep -q "^${l} UTF-8" /etc/locale.gen 2>/dev/null ||
            echo "${l} UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${sudo[@]}" locale-gen >/dev/null
fi
