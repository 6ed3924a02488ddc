#!/usr/bin/env bash
# root.sh: makes a Debian root of another release with mmdebstrap and runs commands in it with a
# source tree visible at the same path, so that the game is built and tested there as on a
# machine of that release.
#
#   root.sh make SUITE DIR [--variant V] [--for test|package]
#                                                  make DIR (trixie, unstable, ...), then install
#                                                  what the tests need (scripts/deps.sh test), or
#                                                  the package's Build-Depends and lintian
#   root.sh run DIR [--tree T] [--network] -- CMD  run CMD in DIR, in tree T (default: this one)
#
# Apt runs only in "make"; "run" leaves the root as it is: the root is mounted read-only and
# every place a test writes (/tmp, /run, /dev/shm, /var/tmp, /root, the tree's builds) is its
# own, so several runs, with the same tree or different ones, can share one root. Builds made
# in the root go to T/build-ROOTNAME/, mounted over T/build/, so the presets' folders do not
# mix with the machine's own. Every run has its own mount, PID and (but with --network) network
# namespaces: its mounts and every process it started end with it, whatever way it ends.
# --writable, which "make" uses, leaves the root writable.
set -euo pipefail
self=$(readlink -f "$0")
top=$(cd "$(dirname "$self")/.." && pwd)

usage() {
  sed -n '/^#   root.sh/p' "$self" | sed 's/^#   /usage: /' >&2
  exit 2
}
[ "$(id -u)" -eq 0 ] || { echo "root.sh: needs root (mounts and pivot_root)" >&2; exit 1; }

# Runs in the new namespaces, as their PID 1: mounts the root's filesystems, then the command.
inside() {
  local root=$1 tree=$2 builds=$3; shift 3
  mount --make-rprivate /
  # Empty folders in the shared root serve as mount points for the tree at its own path.
  local common=
  if [ -f "$tree/.git" ]; then
    common=$(git -C "$tree" rev-parse --path-format=absolute --git-common-dir)
    mkdir -p "$root$common"
  fi
  mkdir -p "$root$tree"
  mount --bind "$root" "$root"
  # Read-only root: the tests' writes land in the mounts below, never in the shared root.
  [ -n "${VORLANE_ROOT_WRITABLE:-}" ] || mount -o remount,bind,ro "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --make-rslave "$root/sys"
  mount -t tmpfs -o mode=755 dev "$root/dev"
  local node
  for node in null zero full random urandom tty; do
    touch "$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
  done
  mkdir -p "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
  local dir
  for dir in tmp var/tmp; do mount -t tmpfs -o mode=1777 tmp "$root/$dir"; done
  # What a booted system's tmpfiles make: weston's Xwayland does not make its socket folder.
  mkdir -m 1777 "$root/tmp/.X11-unix" "$root/tmp/.ICE-unix"
  mount -t tmpfs -o mode=755 run "$root/run"
  mkdir -p "$root/run/lock" && chmod 1777 "$root/run/lock"
  mount -t tmpfs -o mode=700 home "$root/root"
  [ -n "${VORLANE_ROOT_NETWORK:-}" ] || ip link set lo up
  # Again, for a tree in a folder the run has just made its own (a clone in /tmp).
  mkdir -p "$root$tree" ${common:+"$root$common"}
  mount --bind "$tree" "$root$tree"
  mount --bind "$builds" "$root$tree/build"
  # A worktree's .git names its repository's folder elsewhere; git inside needs it too.
  [ -z "$common" ] || mount --bind "$common" "$root$common"
  if [ -n "${VORLANE_ROOT_NETWORK:-}" ] && [ -e /etc/resolv.conf ]; then
    mount --bind /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  fi
  # pivot_root, not chroot: a chrooted process may not make a user namespace, and a test does.
  cd "$root"
  pivot_root . .
  umount -l .
  cd /
  # Not exec'd: this shell stays PID 1, reaping orphans; when it ends, the kernel kills
  # whatever the command left in the namespace.
  /usr/bin/env -i \
    HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI=$CI} \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL} \
    ${DEB_BUILD_OPTIONS:+DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS} \
    /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$tree" "$@"
}

run() {
  local root= tree=$top network= writable=
  [ $# -gt 0 ] || usage
  root=$(readlink -f "$1"); shift
  while [ $# -gt 0 ]; do
    case $1 in
      --tree) tree=$(readlink -f "$2"); shift 2 ;;
      --network) network=1; shift ;;
      --writable) writable=1; shift ;;
      --) shift; break ;;
      *) usage ;;
    esac
  done
  [ $# -gt 0 ] || usage
  [ -x "$root/usr/bin/apt-get" ] || { echo "root.sh: $root is no Debian root" >&2; exit 1; }
  [ -d "$tree" ] || { echo "root.sh: no tree $tree" >&2; exit 1; }
  local builds=$tree/build-$(basename "$root")
  mkdir -p "$builds" "$tree/build"
  local unshare=(unshare --mount --pid --fork --kill-child --propagation private)
  # Without --network the run has only its own loopback: nothing leaves, and the X displays
  # and sound servers of other runs (abstract sockets) are out of reach.
  [ -n "$network" ] || unshare+=(--net)
  VORLANE_ROOT_NETWORK=$network VORLANE_ROOT_WRITABLE=$writable "${unshare[@]}" "$self" --inside "$root" "$tree" "$builds" "$@"
}

make_root() {
  local suite= dir= variant=minbase purpose=test
  [ $# -ge 2 ] || usage
  suite=$1 dir=$2; shift 2
  while [ $# -gt 0 ]; do
    case $1 in
      --variant) variant=$2; shift 2 ;;
      --for) purpose=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  case $purpose in test|package) ;; *) usage ;; esac
  local options=(--variant="$variant" --include=ca-certificates,git
    --aptopt='Acquire::Languages "none"' --aptopt='APT::Install-Recommends "false"')
  # unstable's Release files outlive their Valid-Until on a mirror that is not refreshed.
  case $suite in
    unstable|sid) options+=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
  esac
  if [ ! -x "$dir/usr/bin/apt-get" ]; then
    "$top/scripts/deps.sh" roots
    mkdir -p "$(dirname "$dir")"
    mmdebstrap "${options[@]}" "$suite" "$dir" "deb http://deb.debian.org/debian $suite main"
  fi
  if [ "$purpose" = test ]; then
    # The font caches made fresh: a package may change a font folder after fontconfig's
    # trigger ran, and in the read-only root every program would then write a cache of its own.
    run "$dir" --network --writable -- sh -c './scripts/deps.sh test && fc-cache -s -f'
  else
    # As a buildd: the Build-Depends alone, and lintian to check the result.
    run "$dir" --network --writable -- sh -c 'apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./ >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >/dev/null'
  fi
}

case ${1:-} in
  make) shift; make_root "$@" ;;
  run) shift; run "$@" ;;
  --inside) shift; inside "$@" ;;
  *) usage ;;
esac
