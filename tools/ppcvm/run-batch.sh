#!/usr/bin/env bash
# Runs one batch of guest tests in the PowerPC test machine.
#   run-batch.sh BUILD_DIR [TIMEOUT_SECONDS]
# Packs an initramfs from the target build (install tree, test programs, the
# cross run-time libraries, our init), boots it once, and splits the console
# into BUILD_DIR/guest/results/<test>.{result,log}. Exits non-zero when the
# guest did not finish its batch (hang, crash, timeout).
# VXR_GUEST_TESTS (names separated by blanks or commas) runs only those
# tests of the manifest. VXR_GUEST_MACHINES (default: a third of the cores,
# 1 to 3) splits the batch over that many test machines booted side by side,
# each with the whole tree and its share of the tests, balanced by their
# time limits; each machine has the whole time limit.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
timeout_s=${2:-1200}
guest=$build/guest
root=$guest/root
results=$guest/results

vmlinux=$("$here/build-kernel.sh")

rm -rf "$root" "$results"
mkdir -p "$root"/{bin,etc,lib,lib64,proc,sys,dev,tmp,opt/vxr-tests/bin,opt/vxr-tests/data} "$results"

# 32-bit run-time in /lib (its loader is /lib/ld.so.1); 64-bit run-time where
# the 64-bit loader /lib64/ld64.so.1 looks for it.
copy_runtime() {
  local from=$1 to=$2
  mkdir -p "$to"
  find "$from" -maxdepth 1 \( -name '*.so' -o -name '*.so.*' \) \
       ! -name 'libasan*' ! -name 'libtsan*' ! -name 'liblsan*' ! -name 'libubsan*' ! -name 'libhwasan*' \
       -exec cp -a {} "$to"/ \;
}
copy_runtime /usr/powerpc-linux-gnu/lib "$root/lib"
copy_runtime /usr/powerpc64-linux-gnu/lib "$root/lib/powerpc64-linux-gnu"
ln -sf ../lib/powerpc64-linux-gnu/ld64.so.1 "$root/lib64/ld64.so.1"

cmake --install "$build" --prefix "$root/opt/vxr" >/dev/null

while IFS=$'\t' read -r file where; do
  [ -n "$file" ] || continue
  cp -a "$file" "$root/opt/vxr-tests/$where/"
done < "$guest/files.tsv"
manifest=$guest/batch.tsv
if [ -n "${VXR_GUEST_TESTS:-}" ]; then
  wanted=$(tr ', ' '\n\n' <<<"$VXR_GUEST_TESTS" | grep . || true)
  [ -n "$wanted" ] || { echo "run-batch: VXR_GUEST_TESTS names no test"; exit 1; }
  awk -F'\t' 'NR == FNR { keep[$1] = 1; next } ($1 in keep)' <(echo "$wanted") "$guest/tests.tsv" > "$manifest"
  for name in $wanted; do
    cut -f1 "$manifest" | grep -qxF "$name" || { echo "run-batch: no guest test named $name"; exit 1; }
  done
else
  cp "$guest/tests.tsv" "$manifest"
fi
cp "$(cat "$guest/init.path")" "$root/init"
chmod 755 "$root/init"

# Shares: longest time limit first, each to the machine with the least so far.
cores=$(nproc)
machines=${VXR_GUEST_MACHINES:-$(( cores / 3 ))}
[ "$machines" -ge 1 ] 2>/dev/null || machines=1
[ "$machines" -le 3 ] || machines=3
count=$(grep -c . "$manifest" || true)
[ "$machines" -le "$count" ] || machines=$(( count > 0 ? count : 1 ))
awk -F'\t' -v n="$machines" -v dir="$guest" '
  NF { line[NR] = $0; limit[NR] = $2 + 0; order[++k] = NR }
  END {
    for (i = 1; i <= k; ++i)          # stable sort by limit, longest first
      for (j = i; j > 1 && limit[order[j]] > limit[order[j - 1]]; --j) {
        t = order[j]; order[j] = order[j - 1]; order[j - 1] = t
      }
    for (m = 1; m <= n; ++m) load[m] = 0
    for (i = 1; i <= k; ++i) {
      best = 1
      for (m = 2; m <= n; ++m) if (load[m] < load[best]) best = m
      load[best] += limit[order[i]]; share[order[i]] = best
    }
    for (m = 1; m <= n; ++m) printf "" > (dir "/share-" m ".tsv")
    for (r = 1; r <= NR; ++r) if (r in share) print line[r] >> (dir "/share-" share[r] ".tsv")
  }' "$manifest"

# One archive of the tree; each machine's list of tests is a second archive
# after it (the kernel unpacks them in order).
rm -f "$root/etc/vxr-tests"
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) > "$guest/initrd.cpio"
for m in $(seq 1 "$machines"); do
  rm -rf "$guest/share-root"
  mkdir -p "$guest/share-root/etc"
  cp "$guest/share-$m.tsv" "$guest/share-root/etc/vxr-tests"
  { cat "$guest/initrd.cpio"
    (cd "$guest/share-root" && find . -print0 | cpio --null -o -H newc --quiet)
  } > "$guest/initrd-$m.cpio"
done
rm -rf "$guest/share-root"
echo "run-batch: initramfs $(du -h "$guest/initrd.cpio" | cut -f1), $count tests on $machines machine(s)"

append="console=hvc0 quiet ${VXR_GUEST_APPEND:-}"
start=$(date +%s)
boot() {  # machine number
  local m=$1 rc=0
  # No default devices (a display would need a VGA ROM file): only the hvc0
  # console, on standard output.
  timeout --kill-after=10 "$timeout_s" \
    qemu-system-ppc64 -M pseries -cpu power8 -m 1024 -smp 2 -nodefaults -display none -no-reboot \
      -chardev stdio,id=console,signal=off -device spapr-vty,chardev=console \
      -kernel "$vmlinux" -initrd "$guest/initrd-$m.cpio" -append "$append" \
      </dev/null >"$guest/console-$m.log" 2>&1 || rc=$?
  echo "$rc" > "$guest/qemu-$m.rc"
}
pids=()
for m in $(seq 1 "$machines"); do
  boot "$m" &
  pids+=($!)
done
wait "${pids[@]}" || true
echo "run-batch: guests ran $(( $(date +%s) - start )) s"

status=0
: > "$guest/console.log"
for m in $(seq 1 "$machines"); do
  console=$guest/console-$m.log
  qemu_rc=$(cat "$guest/qemu-$m.rc" 2>/dev/null || echo 1)
  echo "run-batch: machine $m: $(grep -c . "$guest/share-$m.tsv" || true) tests, qemu exit $qemu_rc"
  why=""
  if [ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ]; then
    why="guest timed out after $timeout_s s"
  elif ! grep -q '^@@VXR-END' "$console"; then
    why="guest ended without finishing its batch (qemu exit $qemu_rc)"
  fi
  if [ -n "$why" ]; then
    echo "run-batch: FAIL: machine $m: $why"
    tail -30 "$console"
    status=1
  fi
  cat "$console" >> "$guest/console.log"
  bash "$here/split-console.sh" "$console" "$guest/share-$m.tsv" "$results" "$why"
done
exit $status
