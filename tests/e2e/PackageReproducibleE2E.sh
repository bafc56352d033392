#!/usr/bin/env bash
# Two CPack packages of the same commit are the same byte for byte: the one
# that PackageE2E made (umask 022) and one made here from a fresh build in
# another folder, at least two seconds later, under umask 077, neither with
# SOURCE_DATE_EPOCH set. Each member carries the time of the last commit
# (of the newest changelog entry where there is no git), every directory is
# 0755 and the files are compressed with xz. A package made from a tree
# without .git carries the changelog's time. Skipped (status 77) where the
# packaging tools are missing or PackageE2E made no package in its last run.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_WORK_DIR:?the directory PackageE2E works in}"
. "$(dirname "$0")/package-lib.sh"

if tool=$(package_missing cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file ar); then
  echo "skipped: $tool is missing"
  exit 77
fi
first=("$PACKAGE_WORK_DIR"/build/*.deb)
stamp="$PACKAGE_WORK_DIR/PackageE2E.started"
if [ ! -f "${first[0]}" ] || [ ! -f "$stamp" ] || [ ! "${first[0]}" -nt "$stamp" ]; then
  echo "skipped: no package of the last run of PackageE2E in $PACKAGE_WORK_DIR/build"
  exit 77
fi
first=${first[0]}

work="$PACKAGE_WORK_DIR/reproducible"
package_workdir "$work"

# make_package SOURCE BUILD-DIR: a Release build of SOURCE in BUILD-DIR and
# its package, under umask 077 and without SOURCE_DATE_EPOCH; prints the
# package's path.
make_package() {
  (
    umask 077
    unset SOURCE_DATE_EPOCH
    package_build "$1" "$2"
  ) || return 1
  local debs=("$2"/*.deb)
  [ -f "${debs[0]}" ] && echo "${debs[0]}"
}

# The times of the members of PACKAGE's data, as "YYYY-MM-DD hh:mm:ss", one
# a line.
member_times() { dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time --utc | awk '{ print $4 " " $5 }' | sort -u; }

# Later than the first package, by the clock's seconds that a time stamp
# would show.
while [ "$(date +%s)" -lt $(($(stat -c %Y "$first") + 2)) ]; do sleep 0.2; done

# The package of a tree without git (below) is built meanwhile.
package_export "$PACKAGE_SOURCE_DIR" "$work/export" || { echo "FAIL: no exported tree"; exit 1; }
make_package "$work/export" "$work/export/build" > "$work/third" &
third_pid=$!
second=$(make_package "$PACKAGE_SOURCE_DIR" "$work/build") || { echo "FAIL: the second package was not made"; exit 1; }
if cmp -s "$first" "$second"; then
  echo "identical: $first and $second"
else
  fail "$first and $second differ"
  if command -v diffoscope >/dev/null; then
    diffoscope "$first" "$second"
  else
    diff <(dpkg-deb -I "$first") <(dpkg-deb -I "$second")
    diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second")
    cmp -l "$first" "$second" | head -n 20
  fi
fi

# The time the members carry: the last commit's, or the changelog's.
cdup=
if command -v git >/dev/null && [ -e "$PACKAGE_SOURCE_DIR/.git" ] &&
  cdup=$(git -C "$PACKAGE_SOURCE_DIR" rev-parse --show-cdup 2>/dev/null) && [ -z "$cdup" ]; then
  epoch=$(git -C "$PACKAGE_SOURCE_DIR" log -1 --format=%ct)
  from="the last commit"
else
  epoch=$(dpkg-parsechangelog -l "$PACKAGE_SOURCE_DIR/debian/changelog" -STimestamp)
  from="the newest changelog entry"
fi
want=$(date -u -d "@$epoch" '+%F %T')
[ "$(member_times "$second")" = "$want" ] ||
  fail "the members' times are not $want, the time of $from: $(member_times "$second" | paste -sd ' ')"
[ -z "$(dpkg-deb -c "$second" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"')" ] ||
  fail "directories that are not 0755: $(dpkg-deb -c "$second" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"')"
ar t "$second" | grep -qx 'data.tar.xz' || fail "no data.tar.xz in $second: $(ar t "$second" | paste -sd ' ')"

# A tree without git: the changelog's time.
wait "$third_pid" && third=$(cat "$work/third") || { echo "FAIL: no package from the exported tree"; exit 1; }
want=$(date -u -d "@$(dpkg-parsechangelog -l "$PACKAGE_SOURCE_DIR/debian/changelog" -STimestamp)" '+%F %T')
[ "$(member_times "$third")" = "$want" ] ||
  fail "the members' times of the package from a tree without git are not $want, the newest changelog entry's: $(member_times "$third" | paste -sd ' ')"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed"
