# Read by cpack. Every file in the package carries the time SOURCE_DATE_EPOCH
# gives; without it, the date of the latest changelog entry, so that each
# build of a commit makes the same package.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND dpkg-parsechangelog -l ${CPACK_AGS_CHANGELOG} -STimestamp
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
