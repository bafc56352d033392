#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo that the build installs
# pass desktop-file-validate without a remark and appstreamcli validate
# --no-net (no error, no warning; Debian 12's appstream 0.16 notes that it
# does not know the developer's tag, which appstream 1.0 wants). The entry
# starts the program in a terminal, among the games, with the icon of
# packaging/; the metainfo is of a console application that provides the
# program, at the version of project(), with its homepage and developer,
# and names the entry as its launcher. Skipped (status 77) where either
# validator is missing.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_BINARY_DIR:?the build directory}"
. "$(dirname "$0")/package-lib.sh"

if tool=$(package_missing desktop-file-validate appstreamcli); then
  echo "skipped: $tool is missing (Debian packages desktop-file-utils, appstream)"
  exit 77
fi
id=org.example.dropwright
desktop="$PACKAGE_SOURCE_DIR/packaging/$id.desktop"
metainfo="$PACKAGE_BINARY_DIR/$id.metainfo.xml"
said=$(desktop-file-validate "$desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$said" ] || fail "desktop-file-validate $desktop: $said"
for line in Type=Application Exec=dropwright "Icon=$id" Terminal=true 'Categories=Game;BlocksGame;'; do
  grep -qxF "$line" "$desktop" || fail "no line '$line' in $desktop"
done
[ -f "$PACKAGE_SOURCE_DIR/packaging/$id.svg" ] || fail "no icon packaging/$id.svg for the entry"

said=$(appstreamcli validate --no-net "$metainfo" 2>&1)
[ $? -eq 0 ] || fail "appstreamcli validate --no-net $metainfo: $said"
for want in '<component type="console-application">' "<id>$id</id>" '<binary>dropwright</binary>' \
  '<developer id="org.example">' '<url type="homepage">https://dropwright.example.org/</url>' \
  "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "<release version=\"$(package_version "$PACKAGE_SOURCE_DIR")\" date=\"$(package_release_date "$PACKAGE_SOURCE_DIR")\"/>"; do
  grep -qF -- "$want" "$metainfo" || fail "no '$want' in $metainfo"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: $desktop and $metainfo"
