# Included by CMakeLists.txt: the release is the newest entry of
# debian/changelog, which must be for the version of project(). The CPack
# package takes its version from project() and the Debian build from the
# changelog, so a mismatch fails the configure. Sets
# DROPWRIGHT_RELEASE_DATE (YYYY-MM-DD) from the entry's date, for the
# manual page's header and the metainfo.
set(ReleaseChangelog "${PROJECT_SOURCE_DIR}/debian/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ReleaseChangelog}")
file(STRINGS "${ReleaseChangelog}" ReleaseTitle REGEX "^dropwright \\(" LIMIT_COUNT 1)
file(STRINGS "${ReleaseChangelog}" ReleaseTrailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT ReleaseTitle MATCHES "^dropwright \\(([^)]+)\\)")
  message(FATAL_ERROR "debian/changelog: no entry of the form 'dropwright (VERSION) ...' at the top")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's newest entry is for ${CMAKE_MATCH_1}, but project() in "
    "CMakeLists.txt says ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} at the top of debian/changelog")
endif()
if(NOT ReleaseTrailer MATCHES ", +([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog: the newest entry has no date such as 'Fri, 18 Dec 2026 18:53:29 +0000'")
endif()
set(ReleaseDay ${CMAKE_MATCH_1})
set(ReleaseYear ${CMAKE_MATCH_3})
set(ReleaseMonths Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND ReleaseMonths ${CMAKE_MATCH_2} ReleaseMonth)
if(ReleaseMonth LESS 0)
  message(FATAL_ERROR "debian/changelog: no month '${CMAKE_MATCH_2}' in the newest entry's date")
endif()
math(EXPR ReleaseMonth "${ReleaseMonth} + 1")
if(ReleaseMonth LESS 10)
  set(ReleaseMonth "0${ReleaseMonth}")
endif()
string(LENGTH "${ReleaseDay}" ReleaseDayDigits)
if(ReleaseDayDigits EQUAL 1)
  set(ReleaseDay "0${ReleaseDay}")
endif()
set(DROPWRIGHT_RELEASE_DATE "${ReleaseYear}-${ReleaseMonth}-${ReleaseDay}")
