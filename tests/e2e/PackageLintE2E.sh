#!/usr/bin/env bash
# lintian on the Debian package that PackageE2E leaves: no error, no warning
# and no hardening note. Skipped (status 77) where lintian is missing or
# there is no package that the last run of PackageE2E made (it was skipped
# or failed before making one).
set -u
: "${PACKAGE_WORK_DIR:?the directory PackageE2E works in}"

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

# Every tag down to the pedantic ones is shown; lintian's complaint about
# running as root is not about the package.
report=$(lintian --display-info --pedantic --fail-on error,warning "${debs[@]}" 2>&1)
status=$?
report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report")
[ -n "$report" ] && echo "$report"
if [ "$status" -ne 0 ]; then
  echo "FAIL: lintian reports errors or warnings (status $status)"
  exit 1
fi
if grep -q 'hardening-' <<<"$report"; then
  echo "FAIL: lintian notes a binary that is not hardened"
  exit 1
fi
echo "passed: lintian accepts ${debs[*]##*/}"
