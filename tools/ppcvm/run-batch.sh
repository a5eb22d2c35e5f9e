#!/usr/bin/env bash
# Runs one batch of guest tests in the PowerPC test machine.
#   run-batch.sh BUILD_DIR [TIMEOUT_SECONDS]
# Packs an initramfs from the target build (install tree, test programs, the
# cross run-time libraries, our init), boots it once, and splits the console
# into BUILD_DIR/guest/results/<test>.{result,log}. Exits non-zero when the
# guest did not finish its batch (hang, crash, timeout).
# VXR_GUEST_TESTS (names separated by blanks or commas) runs only those
# tests of the manifest.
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
cp "$manifest" "$root/etc/vxr-tests"
cp "$(cat "$guest/init.path")" "$root/init"
chmod 755 "$root/init"

(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) > "$guest/initrd.cpio"
echo "run-batch: initramfs $(du -h "$guest/initrd.cpio" | cut -f1), $(grep -c . "$manifest") tests"

append="console=hvc0 quiet ${VXR_GUEST_APPEND:-}"
console=$guest/console.log
start=$(date +%s)
set +e
# No default devices (a display would need a VGA ROM file): only the hvc0
# console, on standard output.
timeout --kill-after=10 "$timeout_s" \
  qemu-system-ppc64 -M pseries -cpu power8 -m 1024 -smp 2 -nodefaults -display none -no-reboot \
    -chardev stdio,id=console,signal=off -device spapr-vty,chardev=console \
    -kernel "$vmlinux" -initrd "$guest/initrd.cpio" -append "$append" \
    </dev/null >"$console" 2>&1
qemu_rc=$?
set -e
echo "run-batch: guest ran $(( $(date +%s) - start )) s, qemu exit $qemu_rc"

status=0
why=""
if [ $qemu_rc -eq 124 ] || [ $qemu_rc -eq 137 ]; then
  why="guest timed out after $timeout_s s"
elif ! grep -q '^@@VXR-END' "$console"; then
  why="guest ended without finishing its batch (qemu exit $qemu_rc)"
fi
if [ -n "$why" ]; then
  echo "run-batch: FAIL: $why"
  tail -30 "$console"
  status=1
fi

bash "$here/split-console.sh" "$console" "$manifest" "$results" "$why"
exit $status
