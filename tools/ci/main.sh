#!/usr/bin/env bash
# The main job: builds the shipped (32-bit big-endian PowerPC) tree, installs
# it and shows what is there.
#   bash tools/ci/main.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bash "$top/tools/ci/setup.sh"
root=${VXR_BUILD_ROOT:-$top/build}
build=$root/target
install=$root/install
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-ppc32.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$install"
cmake --install "$build" --prefix "$install" >/dev/null
echo "Installed tree (32-bit big-endian PowerPC) in $install:"
(cd "$install" && find . -mindepth 1 | sort | while read -r f; do
   if [ -f "$f" ]; then printf '  %-40s %s\n' "$f" "$(file -b "$f" | cut -d, -f1-2)"; else printf '  %s/\n' "$f"; fi
 done)
[ -n "$(ls -A "$install" 2>/dev/null)" ] || echo "  (empty: no deliverable is built yet)"
