# Run by cpack before and after it makes the zip, so that each build of a
# commit makes the same bytes whoever builds it, wherever and whenever.
if(NOT DEFINED CPACK_PACKAGE_FILES)
  # Before: every file takes one time, SOURCE_DATE_EPOCH's when set, else
  # the latest changelog entry's, made even: a zip keeps times in steps of
  # two seconds, and Info-ZIP would round an odd one up.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(when "@$ENV{SOURCE_DATE_EPOCH}")
  else()
    set(when "${CPACK_AGS_DATE}")
  endif()
  execute_process(COMMAND date -d "${when}" +%s OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  math(EXPR epoch "${epoch} / 2 * 2")
  file(GLOB files "${CPACK_TEMPORARY_DIRECTORY}/*")
  execute_process(COMMAND touch -d "@${epoch}" -- ${files} COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

# After: the zip made again by Info-ZIP without extra fields, which would
# carry each file's change time and owner, and in UTC, since zip stores
# local times. The files keep the modes install gave them.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${zip}")
  execute_process(COMMAND env TZ=UTC zip -X -D -q "${zip}" ags.exe LICENSE README.txt LEEME.txt
    WORKING_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
