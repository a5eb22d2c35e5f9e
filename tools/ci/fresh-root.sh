#!/usr/bin/env bash
# Runs one of the README commands as a new user would: in a fresh minimal
# Debian 12 root (debootstrap), with the repository cloned at a commit and
# nothing else installed. Not part of the test command. As root:
#   fresh-root.sh [--repo DIR] [--rev REV] [--dir ROOT] [--no-hosts] [--keep]
#                 [--mirror URL] [-- COMMAND...]
# --repo   the repository to clone (default: the one this script is in)
# --rev    the branch, tag or HEAD to check out (default HEAD)
# --dir    where to make the root (default a new directory under /var/tmp);
#          it must not exist yet
# --no-hosts  removes /etc/hosts in the root
# --keep   leaves the root in place afterwards (it is removed otherwise)
# COMMAND  runs in the clone, default: bash tools/ci/test-all.sh
# Exits with the command's status; prints how long it took.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
rev=HEAD
dir=""
no_hosts=0
keep=0
mirror=http://deb.debian.org/debian
while [ $# -gt 0 ]; do
  case "$1" in
    --repo) repo=$(cd "$2" && pwd); shift 2 ;;
    --rev) rev=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --no-hosts) no_hosts=1; shift ;;
    --keep) keep=1; shift ;;
    --mirror) mirror=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "fresh-root: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- bash tools/ci/test-all.sh
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: run as root" >&2; exit 2; }

commit=$(git -C "$repo" rev-parse --verify "$rev^{commit}")
if [ -z "$dir" ]; then
  dir=$(mktemp -d /var/tmp/vxr-fresh-XXXXXX)
  rmdir "$dir"
fi
[ ! -e "$dir" ] || { echo "fresh-root: $dir exists already" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  if grep -qF " $dir/" /proc/self/mounts; then
    echo "fresh-root: mounts left under $dir:" >&2
    grep -F " $dir/" /proc/self/mounts >&2
  elif [ "$keep" -eq 0 ]; then
    rm -rf --one-file-system "$dir"
  else
    echo "fresh-root: root kept in $dir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
bind() {  # source, target under the root, then mount options
  local from=$1 to=$dir$2; shift 2
  mkdir -p "$to"
  mount "$@" "$from" "$to"
  mounted+=("$to")
}

if ! command -v debootstrap >/dev/null; then
  echo "fresh-root: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null; }
fi

start=$(date +%s)
echo "fresh-root: debootstrap bookworm (minbase) into $dir"
debootstrap --variant=minbase bookworm "$dir" "$mirror" > "$dir.debootstrap.log" 2>&1 ||
  { tail -30 "$dir.debootstrap.log"; exit 1; }
rm -f "$dir.debootstrap.log"
# The archive sections a new Debian 12 installation reads.
cat > "$dir/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
if [ "$no_hosts" -eq 1 ]; then
  rm -f "$dir/etc/hosts"
  echo "fresh-root: /etc/hosts removed in the root"
fi

bind proc /proc -t proc
bind sysfs /sys -t sysfs
bind /dev /dev --bind
bind /dev/pts /dev/pts --bind
if mountpoint -q /dev/shm; then bind /dev/shm /dev/shm --bind; fi

# The clone comes from a bundle of the commit, so the work tree's state and
# layout (a linked worktree, say) do not matter.
git -C "$repo" bundle create "$dir/tmp/source.bundle" "$rev" >/dev/null 2>&1 ||
  { echo "fresh-root: cannot bundle $rev of $repo (give a branch, tag or HEAD)" >&2; exit 1; }
echo "fresh-root: root ready after $(( $(date +%s) - start )) s; cloning $commit"

in_root() {
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive chroot "$dir" "$@"
}
in_root bash -c 'set -e
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends git >/dev/null
  git clone -q /tmp/source.bundle /root/vxr
  git -C /root/vxr -c advice.detachedHead=false checkout -q --detach '"$commit"

printf -v shown '%q ' "$@"
echo "fresh-root: running in the root: $shown"
begin=$(date +%s)
rc=0
in_root bash -c 'cd /root/vxr && exec "$@"' command "$@" || rc=$?
took=$(( $(date +%s) - begin ))
echo "fresh-root: '$shown' exited $rc after ${took} s ($((took / 60)) min $((took % 60)) s)"
exit "$rc"
