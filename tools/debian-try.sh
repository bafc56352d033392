#!/usr/bin/env bash
# Tries the tree on a Debian release and architecture as a packager would,
# in a fresh minimal chroot: made with debootstrap (a foreign architecture
# runs under qemu-user through binfmt_misc), the tree put in it as a
# release tarball holds it, and there one of these run as root:
#
#   tools/debian-try.sh RELEASE ARCH [test|quick|package]
#
#   test      the README's test command, as the README has it (the default)
#   quick     the README's quick command
#   package   the README's source package build (its build dependencies,
#             then dpkg-buildpackage -us -uc, the suite in dh_auto_test),
#             then lintian on the .changes under the package tests' rule
#             (package_lint of tests/e2e/package-lib.sh)
#
# RELEASE is bookworm, trixie, sid or another name debootstrap knows; ARCH
# a Debian architecture (amd64, arm64, armel, armhf, i386, ppc64el, riscv64,
# s390x, ...). The first run of a release and architecture keeps the
# chroot's base as a tarball in $DEBIAN_TRY_CACHE (default
# /var/cache/dropwright-debian-try); later runs unpack it anew instead of
# running debootstrap. `rm -rf /var/cache/dropwright-debian-try` clears the
# cache (or remove one RELEASE-ARCH.tar). DEBIAN_TRY_MIRROR chooses the
# archive (default http://deb.debian.org/debian).
#
# Exit status: that of the command run in the chroot (0 when it passed);
# 77, with a line that says why, when the archive cannot be reached, lacks
# the release or the architecture or files that its index lists, or this
# machine cannot run the architecture's programs; 2 on a wrong call; 1 on
# any other failure.
set -euo pipefail

usage() {
  echo "usage: $0 RELEASE ARCH [test|quick|package]" >&2
  exit 2
}
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
release=$1 arch=$2 what=${3:-test}
case $what in test | quick | package) ;; *) usage ;; esac
case $release in */* | .*) usage ;; esac

skip() {
  echo "debian-try: skipped: $*"
  exit 77
}
say() { echo "debian-try: $*" >&2; }

[ "$(id -u)" -eq 0 ] || { say "run as root (debootstrap and chroot need it)"; exit 1; }
for tool in debootstrap wget; do
  command -v "$tool" >/dev/null || { say "$tool is missing (apt-get install -y debootstrap)"; exit 1; }
done

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/e2e/package-lib.sh disable=SC1091 # followed under -x
. "$top/tests/e2e/package-lib.sh"
version=$(package_version "$top")
cache=${DEBIAN_TRY_CACHE:-/var/cache/dropwright-debian-try}
mirror=${DEBIAN_TRY_MIRROR:-http://deb.debian.org/debian}

# readme_command FIRST-WORDS: the command the README gives after the
# paragraph that begins with FIRST-WORDS: its first indented line, as it
# would be pasted.
readme_command() {
  awk -v start="$1" 'index($0, start) == 1 { found = 1 }
    found && /^    [^ ]/ { sub(/^    /, ""); print; exit }' "$top/README.md"
}
case $what in
  test) command=$(readme_command 'Build and run every test:') ;;
  quick) command=$(readme_command 'Build and run the quick tests only') ;;
  package) command=$(readme_command 'The Debian way:') ;;
esac
[ -n "$command" ] || { say "no $what command found in README.md"; exit 1; }

# The archive, and the architecture in this release of it.
status=0
release_file=$(wget -q -T 30 -t 2 -O - "$mirror/dists/$release/Release") || status=$?
# wget's status 8: the server answered with an error, such as 404.
[ "$status" -ne 8 ] || skip "$mirror has no release $release ($mirror/dists/$release/Release: not found)"
[ "$status" -eq 0 ] || skip "$mirror cannot be reached (wget's status $status on $mirror/dists/$release/Release)"
grep -q "^Architectures:.* $arch\( \|$\)" <<<"$release_file" ||
  skip "$release has no $arch in $mirror"

# A foreign architecture runs through qemu-user's static emulator, which
# binfmt_misc starts for each of its programs. An architecture that this
# machine runs itself (the same, or a 32-bit one its kernel takes) needs
# none; which one it is shows when the chroot's first program starts.
case $arch in
  amd64) qemu=x86_64 ;; arm64) qemu=aarch64 ;; armel | armhf) qemu=arm ;;
  i386) qemu=i386 ;; ppc64el) qemu=ppc64le ;; mips64el) qemu=mips64el ;;
  *) qemu=$arch ;;
esac
host=$(dpkg --print-architecture)
native() {
  case $host:$arch in "$arch:$arch" | amd64:i386 | arm64:armhf | arm64:armel) return 0 ;; esac
  return 1
}
binfmt=/proc/sys/fs/binfmt_misc
if ! native; then
  conf=/usr/lib/binfmt.d/qemu-$qemu.conf
  [ -e "$conf" ] || skip "no emulator for $arch: $conf is missing (apt-get install -y qemu-user-static)"
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" ||
    skip "binfmt_misc cannot be mounted on $binfmt, which qemu-user needs for $arch"
  # The entry's F flag opens the emulator once, here, so that it runs
  # inside the chroot too, which has no copy of it. Its O flag is left out:
  # with it the kernel hands the emulator the program's file on the lowest
  # free descriptor, so that a program started with its standard input
  # closed would find its own file open there; without it the emulator
  # opens the file itself, and a closed descriptor stays closed.
  [ -e "$binfmt/qemu-$qemu" ] || sed -E '/^#/d; s/:([A-Z]*)O([A-Z]*)$/:\1\2/' "$conf" >"$binfmt/register" ||
    skip "binfmt_misc does not take qemu-$qemu (from $conf)"
  grep -qx enabled "$binfmt/qemu-$qemu" || echo 1 >"$binfmt/qemu-$qemu"
  grep -q '^flags:.*F' "$binfmt/qemu-$qemu" ||
    skip "$binfmt/qemu-$qemu lacks the F flag, so the emulator cannot start inside a chroot"
  ! grep -q '^flags:.*O' "$binfmt/qemu-$qemu" ||
    say "note: $binfmt/qemu-$qemu has the O flag: a program started with standard input closed finds its own file there"
fi

# The chroot being made and the one being run, each removed on every way
# out, once nothing of theirs is mounted or running any more.
new='' work='' child=''
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  local dir pid point
  [ -z "$child" ] || kill "$child" 2>/dev/null || true
  for dir in $work $new; do
    for pid in /proc/[0-9]*; do
      [ "$(readlink "$pid/root" 2>/dev/null)" != "$dir" ] || kill -KILL "${pid#/proc/}" 2>/dev/null || true
    done
    for point in tmp dev/shm dev/pts sys proc; do
      ! mountpoint -q "$dir/$point" || umount -R "$dir/$point" || umount -l -R "$dir/$point" ||
        { say "$dir/$point is still mounted; $dir is left"; continue 2; }
    done
    rm -rf --one-file-system "$dir"
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# waiting COMMAND...: runs COMMAND and waits for it so that a signal to
# this script ends the run at once (bash runs a trap only once the command
# it waits for in the foreground has ended; wait is cut short).
waiting() {
  "$@" &
  child=$!
  wait $child
}

# The base: debootstrap's minimal system, made once and kept as a tarball.
mkdir -p "$cache"
tarball=$cache/$release-$arch.tar
if [ ! -e "$tarball" ]; then
  exec 9>"$tarball.lock"
  flock 9 # another run making the same base
fi
if [ ! -e "$tarball" ]; then
  new=$cache/$release-$arch.new
  rm -rf --one-file-system "$new"
  say "debootstrap $release $arch into $new (once; kept as $tarball)"
  start=$SECONDS
  log=$cache/$release-$arch.debootstrap.log
  if ! waiting debootstrap --foreign --variant=minbase --arch="$arch" "$release" "$new" "$mirror" >"$log" 2>&1; then
    # A mirror that lacks files its index lists (one being updated, or a
    # partial copy) is no fault of the tree.
    missing=$(sed -n "s/^E: Couldn't download packages: //p" "$log")
    [ -z "$missing" ] || skip "$mirror lacks packages of $release $arch that its index lists: $missing"
    say "debootstrap failed ($log):"
    tail -n 20 "$log" >&2
    exit 1
  fi
  chroot "$new" /bin/true 2>/dev/null || skip "this machine cannot run $arch programs"
  waiting chroot "$new" /debootstrap/debootstrap --second-stage >>"$log" 2>&1 ||
    { say "debootstrap's second stage failed ($log):"; tail -n 20 "$new/debootstrap/debootstrap.log" >&2; exit 1; }
  tar --numeric-owner -C "$new" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
  rm -rf --one-file-system "$new" && new=''
  say "debootstrap $release $arch: $((SECONDS - start)) s"
fi
exec 9>&-

work=$(mktemp -d "$cache/run-$release-$arch.XXXXXX")
tar --numeric-owner -C "$work" -xf "$tarball"
chroot "$work" /bin/true 2>/dev/null || skip "this machine cannot run $arch programs"
cp /etc/resolv.conf "$work/etc/resolv.conf"
# A mirror that is a snapshot of the archive serves Release files past
# their Valid-Until, which apt refuses; a chroot that is thrown away has no
# use for that check.
echo 'Acquire::Check-Valid-Until "false";' >"$work/etc/apt/apt.conf.d/99debian-try"
dir=/build/dropwright-$version
package_export "$top" "$work$dir"

# What the tests need: processes, pseudo-terminals of their own (the
# end-to-end tests' and tmux's), shared memory and a /tmp.
mount -t proc proc "$work/proc"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$work/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$work/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$work/tmp"

# The package section of the README follows its install line, so it has no
# apt-get update of its own, which a fresh chroot needs.
if [ "$what" = package ]; then
  command="apt-get update && $command && apt-get install -y lintian && . tests/e2e/package-lib.sh && package_lint ../dropwright_*.changes"
fi
say "$release $arch, in $dir: $command"
start=$SECONDS
status=0
# A package build runs as many jobs as this run may use processors (debhelper
# would count every processor of the machine), as a buildd says with parallel=.
waiting chroot "$work" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="parallel=$(nproc)" \
  /bin/bash -c "cd $dir && $command" </dev/null || status=$?
say "$release $arch $what: $([ "$status" -eq 0 ] && echo passed || echo "failed, status $status") in $((SECONDS - start)) s"
exit "$status"
