#!/usr/bin/env bash
# Builds (or reuses) the big-endian ppc64 test kernel and prints the path of its vmlinux.
# The kernel is cached outside the work tree, keyed by the config fragment and the source version.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fragment="$here/ppc64-test-kernel.config"
cache_root=${VXR_CACHE_DIR:-/var/cache/vxr}
src_tar=/usr/src/linux-source-6.1.tar.xz

[ -f "$src_tar" ] || { echo "build-kernel: $src_tar missing (install linux-source-6.1)" >&2; exit 1; }
src_version=$(dpkg-query -W -f='${Version}' linux-source-6.1 2>/dev/null || stat -c %Y "$src_tar")
key=$( (cat "$fragment"; echo "$src_version"; echo powerpc64-linux-gnu) | sha256sum | cut -c1-16)
out="$cache_root/kernel-$key"

mkdir -p "$cache_root"
# One build at a time; a second caller waits and then finds the cache.
exec 9>"$cache_root/kernel.lock"
flock 9

if [ -f "$out/vmlinux" ]; then
  echo "build-kernel: cache hit $out/vmlinux" >&2
  echo "$out/vmlinux"
  exit 0
fi

echo "build-kernel: cache miss, building kernel $key (several minutes)" >&2
work=$(mktemp -d "$cache_root/build-XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -C "$work" -xf "$src_tar"
cd "$work"/linux-source-6.1
mk() { make -s ARCH=powerpc CROSS_COMPILE=powerpc64-linux-gnu- "$@"; }
mk allnoconfig >/dev/null
scripts/kconfig/merge_config.sh -m .config "$fragment" >/dev/null
mk olddefconfig >/dev/null
for opt in PPC_OF_BOOT_TRAMPOLINE COMPAT_32BIT_TIME CPU_BIG_ENDIAN COMPAT; do
  grep -q "^CONFIG_$opt=y" .config || { echo "build-kernel: CONFIG_$opt did not stick" >&2; exit 1; }
done
mk -j"$(nproc)" vmlinux >"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
mkdir -p "$out.tmp"
cp vmlinux .config "$out.tmp/"
rm -rf "$out"
mv "$out.tmp" "$out"
echo "build-kernel: built $out/vmlinux" >&2
echo "$out/vmlinux"
