# Run by cpack before it makes the zip: every file takes one time, from
# SOURCE_DATE_EPOCH when set, else the latest changelog entry's, so that each
# build of a commit makes the same zip.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(when "@$ENV{SOURCE_DATE_EPOCH}")
else()
  set(when "${CPACK_AGS_DATE}")
endif()
file(GLOB_RECURSE files "${CPACK_TEMPORARY_DIRECTORY}/*")
execute_process(COMMAND touch -d "${when}" -- ${files} COMMAND_ERROR_IS_FATAL ANY)
