#!/usr/bin/env bash
# Installs what the builds and tests need from Debian's archive (as root), once:
# exactly these packages and their dependencies, no recommended ones.
set -euo pipefail
packages=(
  cmake ninja-build g++ make git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-powerpc-linux-gnu g++-powerpc64-linux-gnu
  binutils-powerpc-linux-gnu binutils-powerpc64-linux-gnu
  qemu-user qemu-system-ppc
  linux-source-6.1 flex bison bc cpio libelf-dev libssl-dev
  xz-utils file time gdb-multiarch
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
