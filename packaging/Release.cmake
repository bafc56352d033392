# Included by CMakeLists.txt after project() and DROPWRIGHT_RELEASE_DATE:
# the release is the project's own, its version that of project() and its
# date DROPWRIGHT_RELEASE_DATE (for the manual page's header and the
# metainfo), so that a tree without debian/ (a release tarball, or one whose
# packager leaves debian/ out) configures and builds.
#
# Where debian/changelog is there, its newest entry must be for the same
# upstream version, since the CPack package takes its version from
# project() and the Debian build from the changelog: a mismatch fails the
# configure. A Debian version may add an epoch ("1:") before the upstream
# version and a revision ("-1"), a rebuild ("+b1") or a backport or stable
# update ("~bpo12+1") after it; the comparison leaves the epoch out and
# everything from the first "-", "+" or "~" on.
if(NOT DROPWRIGHT_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]$")
  message(FATAL_ERROR "DROPWRIGHT_RELEASE_DATE in CMakeLists.txt: wanted the release's date as "
    "YYYY-MM-DD, got '${DROPWRIGHT_RELEASE_DATE}'")
endif()

set(ReleaseChangelog "${PROJECT_SOURCE_DIR}/debian/changelog")
if(EXISTS "${ReleaseChangelog}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ReleaseChangelog}")
  file(STRINGS "${ReleaseChangelog}" ReleaseTitle REGEX "^[^ ]" LIMIT_COUNT 1)
  if(NOT ReleaseTitle MATCHES "^dropwright \\(([^) ]+)\\)")
    message(FATAL_ERROR "debian/changelog: the newest entry is not of the form 'dropwright (VERSION) ...': '${ReleaseTitle}'")
  endif()
  set(ReleaseDebianVersion "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^[0-9]+:" "" ReleaseUpstreamVersion "${ReleaseDebianVersion}")
  string(REGEX REPLACE "[-+~].*$" "" ReleaseUpstreamVersion "${ReleaseUpstreamVersion}")
  if(NOT ReleaseUpstreamVersion STREQUAL PROJECT_VERSION)
    set(ReleaseOf "")
    if(NOT ReleaseUpstreamVersion STREQUAL ReleaseDebianVersion)
      set(ReleaseOf " (upstream version ${ReleaseUpstreamVersion})")
    endif()
    message(FATAL_ERROR "debian/changelog's newest entry is for ${ReleaseDebianVersion}${ReleaseOf}, but "
      "project() in CMakeLists.txt says ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} at the "
      "top of debian/changelog")
  endif()
endif()
