# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files staged for the Debian
# package, before they are packed. Debian keeps games in /usr/games, ships
# binaries stripped of symbols and of the .comment and .note sections,
# manual pages compressed with gzip -9n, and a copyright file and a
# changelog in /usr/share/doc/PACKAGE.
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
file(COPY "${CPACK_DROPWRIGHT_PACKAGING_DIR}/copyright" DESTINATION "${Doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_DROPWRIGHT_PACKAGING_DIR}/changelog" DESTINATION "${Doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND gzip -9nf "${Doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
