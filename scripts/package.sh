#!/usr/bin/env bash
# Builds the Debian package of Kwillwatch with CPack into out/package/ (or
# the folder given) and prints its path. The package manager updates what it
# installs, so this build carries no updater (KWILL_SELF_UPDATE=OFF).
#   KW_PACKAGE_BUILD_DIR   build folder (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
out=$(realpath -m "${1:-out/package}")
build=${KW_PACKAGE_BUILD_DIR:-build-package}
# Linked stripped: strip run on the finished file would cut off the catalog
# appended behind it.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKW_BUILD_TESTS=OFF -DKWILL_SELF_UPDATE=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_EXE_LINKER_FLAGS=-s -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    >/dev/null
cmake --build "$build" -j"$(nproc)" --target Kwillwatch kwdesktopfiles >/dev/null
mkdir -p "$out"
rm -f "$out"/kwillwatch_*.deb
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/kwillwatch_*.deb
