#!/usr/bin/env bash
# lintian on the Debian package that PackageE2E leaves: no tag down to the
# pedantic and experimental ones but those that the README says stay
# (package_lint). Skipped (status 77) where
# lintian is missing or there is no package that the last run of PackageE2E
# made (it was skipped or failed before making one).
set -u
: "${PACKAGE_WORK_DIR:?the directory PackageE2E works in}"
. "$(dirname "$0")/package-lib.sh"

if ! command -v lintian >/dev/null; then
  echo "skipped: lintian is missing (Debian package lintian)"
  exit 77
fi
debs=("$PACKAGE_WORK_DIR"/build/*.deb)
if [ ! -f "${debs[0]}" ]; then
  echo "skipped: no package in $PACKAGE_WORK_DIR/build (PackageE2E makes it)"
  exit 77
fi
# PackageE2E stamps its start before it makes the package, so a package
# not newer than the stamp is not from its last run.
stamp="$PACKAGE_WORK_DIR/PackageE2E.started"
for deb in "${debs[@]}"; do
  if [ ! -f "$stamp" ] || [ ! "$deb" -nt "$stamp" ]; then
    echo "skipped: ${deb##*/} is older than the last run of PackageE2E, which made no package"
    exit 77
  fi
done

if ! package_lint "${debs[@]}"; then
  echo "FAIL: lintian names tags on ${debs[*]##*/}"
  exit 1
fi
echo "passed: lintian names no tag on ${debs[*]##*/} but those that stay"
