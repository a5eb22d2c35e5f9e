#!/usr/bin/env bash
# The main job: builds the shipped (32-bit big-endian PowerPC) tree, installs
# it and shows what is there, then boots the PowerPC test machine and runs in
# it a scripted user-interface debugging session against the installed
# engine /opt/vxr/bin/vxrengine, printing every request and reply. Exits
# non-zero when the build or the session failed.
#   bash tools/ci/main.sh
# VXR_BUILD_ROOT (default ./build) holds the build and install trees,
# VXR_CACHE_DIR (default /var/cache/vxr) the test kernel, VXR_JOBS (default
# the number of cores) the parallel build jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bash "$top/tools/ci/setup.sh"
root=${VXR_BUILD_ROOT:-$top/build}
build=$root/target
install=$root/install
jobs=${VXR_JOBS:-$(nproc)}
mkdir -p "$root"

# The test kernel takes minutes on a cache miss: make it while the tree builds.
"$top/tools/ppcvm/build-kernel.sh" > "$root/kernel.log" 2>&1 &
kernel_pid=$!

echo "Building the target tree in $build (logs in $root) ..."
if ! cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-ppc32.cmake" \
       > "$root/target.configure.log" 2>&1 ||
   ! cmake --build "$build" -j "$jobs" > "$root/target.build.log" 2>&1; then
  tail -60 "$root/target.configure.log" "$root/target.build.log" 2>/dev/null
  echo "main: the target build failed"
  wait "$kernel_pid" || true
  exit 1
fi
rm -rf "$install"
cmake --install "$build" --prefix "$install" >/dev/null
echo "Installed tree (32-bit big-endian PowerPC) in $install:"
(cd "$install" && find . -mindepth 1 | sort | while read -r f; do
   if [ -f "$f" ]; then printf '  %-40s %s\n' "$f" "$(file -b "$f" | cut -d, -f1-2)"; else printf '  %s/\n' "$f"; fi
 done)
[ -n "$(ls -A "$install" 2>/dev/null)" ] || echo "  (empty: no deliverable is built yet)"

if ! wait "$kernel_pid"; then
  cat "$root/kernel.log"
  echo "main: the test kernel could not be built"
  exit 1
fi

# Only the session runs in this boot; the whole guest batch is test-all.sh's.
echo
echo "Scripted debugging session with the installed vxrengine in the PowerPC test machine (qemu-system-ppc64):"
batch_rc=0
VXR_GUEST_TESTS=session_client bash "$top/tools/ppcvm/run-batch.sh" "$build" 600 || batch_rc=$?
results=$build/guest/results
echo
echo "---- transcript (from the guest console) ----"
if [ -f "$results/session_client.log" ]; then
  cat "$results/session_client.log"
else
  echo "(no output: the session did not run)"
fi
echo "---- end of transcript ----"
result=$(cat "$results/session_client.result" 2>/dev/null || echo "no result")
echo "guest session: $result"
[ "$batch_rc" -eq 0 ] || { echo "main: the test machine did not finish its batch"; exit 1; }
case "$result" in
  PASS*) exit 0 ;;
  *) exit 1 ;;
esac
