# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files staged for the Debian
# package, before they are packed. Debian keeps games in /usr/games, ships
# binaries stripped of symbols and of the .comment and .note sections,
# manual pages compressed with gzip -9n, and a copyright file and a
# changelog in /usr/share/doc/PACKAGE.
#
# Two packages made from the same commit are the same byte for byte,
# whatever the folder, the time and the umask: every member carries the
# time SOURCE_DATE_EPOCH (which CPack reads), every directory is 0755 and
# every file 0644 but the program (0755), and the compression (xz) stores
# no time.

# What the package needs, checked first: without dpkg-shlibdeps CPack would
# only print a notice and write a package with no Depends field. A tool
# counts as there when it is on the PATH.
set(Missing)
foreach(Tool dpkg-shlibdeps dpkg-parsechangelog file)
  find_program(Tool_${Tool} ${Tool} NO_CMAKE_SYSTEM_PATH)
  if(NOT Tool_${Tool})
    list(APPEND Missing ${Tool})
  endif()
endforeach()
if(Missing)
  list(JOIN Missing ", " Missing)
  message(FATAL_ERROR "The Debian package cannot be made: ${Missing} not found. dpkg-shlibdeps "
    "works out its Depends field and dpkg-parsechangelog reads its changelog (Debian package "
    "dpkg-dev); CPack finds the programs with file (package file). Install them with: "
    "apt-get install dpkg-dev file")
endif()

# The copyright file and the changelog come from debian/, which a tree made
# for other packagers may leave out.
foreach(File copyright changelog)
  if(NOT EXISTS "${CPACK_DROPWRIGHT_SOURCE_DIR}/debian/${File}")
    message(FATAL_ERROR "The Debian package cannot be made: it takes its copyright file and "
      "changelog from debian/, and ${CPACK_DROPWRIGHT_SOURCE_DIR}/debian/${File} is missing")
  endif()
endforeach()

# The time of every member: SOURCE_DATE_EPOCH if the person building set
# it; else that of the last commit when the source is a git checkout of its
# own; else, as in a tree without git, the date of the newest changelog entry.
set(Source "${CPACK_DROPWRIGHT_SOURCE_DIR}")
set(Changelog "${Source}/debian/changelog")
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(Epoch "")
  find_program(Git git)
  if(Git AND EXISTS "${Source}/.git")
    # --show-cdup is empty at the top of a checkout; a tree exported into
    # another checkout is not one.
    execute_process(COMMAND "${Git}" -C "${Source}" rev-parse --show-cdup
      RESULT_VARIABLE Status OUTPUT_VARIABLE Up OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(Status EQUAL 0 AND Up STREQUAL "")
      execute_process(COMMAND "${Git}" -C "${Source}" log -1 --format=%ct
        RESULT_VARIABLE Status OUTPUT_VARIABLE Epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT Status EQUAL 0)
        set(Epoch "")
      endif()
    endif()
    if(Epoch STREQUAL "")
      message(STATUS "git cannot read the last commit of ${Source}: the package's times are "
        "the date of the newest entry of debian/changelog")
    endif()
  elseif(EXISTS "${Source}/.git")
    message(STATUS "git is missing: the package's times are the date of the newest entry of "
      "debian/changelog, not that of the last commit")
  endif()
  if(Epoch STREQUAL "")
    execute_process(COMMAND "${Tool_dpkg-parsechangelog}" -l "${Changelog}" -STimestamp
      OUTPUT_VARIABLE Epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(NOT Epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no time for the package's members: got '${Epoch}'")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${Epoch}")
endif()

set(Root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${Root}/bin/dropwright")
  message(FATAL_ERROR "no staged program at ${Root}/bin/dropwright")
endif()

file(MAKE_DIRECTORY "${Root}/games")
file(RENAME "${Root}/bin/dropwright" "${Root}/games/dropwright")
file(GLOB Left "${Root}/bin/*")
if(NOT Left)
  file(REMOVE_RECURSE "${Root}/bin")
endif()
execute_process(
  COMMAND "${CPACK_DROPWRIGHT_STRIP}" --remove-section=.comment --remove-section=.note --strip-unneeded
          "${Root}/games/dropwright"
  COMMAND_ERROR_IS_FATAL ANY)

set(Page "${Root}/share/man/man6/dropwright.6")
execute_process(COMMAND gzip -9nf "${Page}" COMMAND_ERROR_IS_FATAL ANY)

set(Doc "${Root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${Doc}")
file(COPY "${Source}/debian/copyright" "${Changelog}" DESTINATION "${Doc}")
execute_process(COMMAND gzip -9nf "${Doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)

# The permissions, whatever the umask of the build and of this step.
file(GLOB_RECURSE Staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(Path IN LISTS Staged)
  if(IS_DIRECTORY "${Path}" OR Path STREQUAL "${Root}/games/dropwright")
    file(CHMOD "${Path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${Path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
