# Run by cpack before and after it makes the package: modes that are the
# same whatever the builder's umask, which CPack lets into directories and
# into the members of the .deb's ar archive.
if(NOT DEFINED CPACK_PACKAGE_FILES)
  # Before: every staged directory 0755; the files keep the modes install gave.
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}")
      file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  return()
endif()

# After: each ar member's mode 0644, as dpkg-deb writes it. A member's header
# is 60 bytes of text, its mode at byte 40 and its size at byte 48; members
# start on even offsets after the 8-byte archive magic.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" end)
  set(at 8)
  while(at LESS end)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    math(EXPR mode_at "${at} + 40")
    execute_process(
      COMMAND printf "%-8s" 100644
      COMMAND dd "of=${deb}" bs=1 seek=${mode_at} conv=notrunc status=none
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
