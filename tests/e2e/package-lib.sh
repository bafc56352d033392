# Helpers for the package tests; each sources this file.

# package_export SOURCE DEST: copies the tree SOURCE into the new folder
# DEST as a release tarball holds it, without .git: the files that
# tools/source-files.sh lists (with git, those it tracks and the new ones it
# does not ignore).
package_export() {
  local source=$1 dest=$2
  rm -rf "$dest" && mkdir -p "$dest" || return 1
  (cd "$source" && . tools/source-files.sh && source_files '*') |
    tar -C "$source" --verbatim-files-from -T - -cf - | tar -C "$dest" -xf -
}
