# Run by CPack (CPACK_POST_BUILD_SCRIPTS) on the package it has written.
# CPack takes the mode of each member of the package's ar archive
# (debian-binary, control.tar.gz, data.tar.xz) from the file it wrote, so
# under umask 077 they would be 0600 and the package would differ from one
# made under umask 022. This sets each member's mode to 0644, as dpkg-deb
# writes it, in place: the ar header of a member is 60 bytes of text, its
# mode the 8 at offset 40, its size the 10 at offset 48.
set(Mode "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${Mode}" "100644  ")
foreach(Package IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${Package}" Size)
  file(READ "${Package}" Magic LIMIT 8)
  if(NOT Magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${Package}: not an ar archive")
  endif()
  set(Offset 8)
  while(Offset LESS Size)
    file(READ "${Package}" Header OFFSET ${Offset} LIMIT 60)
    string(SUBSTRING "${Header}" 40 8 MemberMode)
    string(SUBSTRING "${Header}" 48 10 MemberSize)
    string(STRIP "${MemberSize}" MemberSize)
    if(NOT Header MATCHES "`\n$" OR NOT MemberMode MATCHES "^100[0-7][0-7][0-7] *$"
       OR NOT MemberSize MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${Package}: no ar member header at byte ${Offset}")
    endif()
    math(EXPR ModeOffset "${Offset} + 40")
    execute_process(COMMAND dd "of=${Package}" bs=1 seek=${ModeOffset} conv=notrunc status=none
      INPUT_FILE "${Mode}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR Offset "${Offset} + 60 + ${MemberSize} + ${MemberSize} % 2")
  endwhile()
endforeach()
file(REMOVE "${Mode}")
