#!/usr/bin/env bash
# Builds and runs every test: the target build (32-bit big-endian PowerPC,
# unit tests under qemu-ppc) with the guest batch in the PowerPC Linux test
# machine, the host build (ASan+UBSan), a ThreadSanitizer host build and the
# fuzzing build (clang, libFuzzer).
#   bash tools/ci/test-all.sh
# VXR_BUILD_ROOT (default ./build) holds the build trees and their logs;
# VXR_CACHE_DIR (default /var/cache/vxr) the test kernel.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bash "$top/tools/ci/setup.sh" || exit 1
root=${VXR_BUILD_ROOT:-$top/build}
jobs=$(nproc)
start=$(date +%s)
mkdir -p "$root"

# The test kernel takes minutes on a cache miss: make it while the rest builds.
"$top/tools/ppcvm/build-kernel.sh" > "$root/kernel.log" 2>&1 &
kernel_pid=$!

failed=()
passed_total=0
failed_total=0

configure_and_build() {  # name, then cmake arguments
  local name=$1; shift
  echo "== build $name"
  cmake -S "$top" -B "$root/$name" -G Ninja "$@" > "$root/$name.configure.log" 2>&1 \
    || { cat "$root/$name.configure.log"; return 1; }
  cmake --build "$root/$name" -j "$jobs" > "$root/$name.build.log" 2>&1 \
    || { grep -E -B2 -A12 'error|Error' "$root/$name.build.log" | head -150; return 1; }
}

# Counts the passed and failed tests of a ctest log.
count_ctest() {  # log
  local line bad all
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed_total=$((passed_total + all - bad))
    failed_total=$((failed_total + bad))
  fi
}

run_ctest() {  # name, log name, then ctest arguments
  local name=$1 log=$root/$2.ctest.log; shift 2
  echo "== test $name"
  ctest --test-dir "$root/$name" -j "$jobs" --output-on-failure "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  count_ctest "$log"
  return "$rc"
}

# Each build tree goes once its tests have run, so that the whole run needs
# the disk of two trees at a time; VXR_KEEP_BUILDS=1 keeps them for reruns.
prune() {  # name
  [ "${VXR_KEEP_BUILDS:-0}" = 1 ] || rm -rf "${root:?}/$1"
}

step() {  # label, command...
  local label=$1; shift
  "$@" && return 0
  failed+=("$label")
  return 1
}

# The target build comes first: its guest batch runs in test machines of
# their own (no process, queue or port of this machine is shared with them),
# so it goes on in the background while the host builds are made and
# tested. Unit tests of this machine run one build at a time (some use
# System V message queues of fixed keys).
guest_pid=
if step "target build" configure_and_build target \
     -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-ppc32.cmake"; then
  # The guest batch needs the kernel; its absence shows as a failed batch.
  wait "$kernel_pid" || { cat "$root/kernel.log"; failed+=("test kernel"); }
  echo "== guest batch (in the background; log in $root/guest.ctest.log)"
  ctest --test-dir "$root/target" -j "$jobs" --output-on-failure -L guest > "$root/guest.ctest.log" 2>&1 &
  guest_pid=$!
  step "target tests" run_ctest target target -LE guest
fi
if step "host build" configure_and_build host -DVXR_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug; then
  step "host tests" run_ctest host host
fi
prune host
if step "tsan build" configure_and_build tsan -DVXR_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug; then
  step "tsan tests" run_ctest tsan tsan -L host -LE bench
fi
prune tsan
if step "fuzz build" configure_and_build fuzz -DVXR_FUZZ=ON -DVXR_FUZZ_SECONDS=5 \
     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
  step "fuzz tests" run_ctest fuzz fuzz
fi
prune fuzz
if [ -n "$guest_pid" ]; then
  guest_rc=0
  wait "$guest_pid" || guest_rc=$?
  echo "== test guest"
  cat "$root/guest.ctest.log"
  count_ctest "$root/guest.ctest.log"
  [ "$guest_rc" -eq 0 ] || failed+=("guest tests")
fi
prune target
wait "$kernel_pid" 2>/dev/null

echo
echo "== summary ($(( $(date +%s) - start )) s)"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
fi
echo "all builds: $passed_total passed, $failed_total failed"
[ ${#failed[@]} -eq 0 ]
