# The Spanish man page: ags.1.in translated by po4a with po/es.po, then given
# its version and date as the English page is. A translation that has fallen
# behind the English page stops the configure, naming the strings to redo.
set(AGS_MAN_ES AUTO CACHE STRING
  "Build the Spanish man page with po4a: AUTO (when po4a is found), ON or OFF")
set_property(CACHE AGS_MAN_ES PROPERTY STRINGS AUTO ON OFF)
set(man_es ${AGS_MAN_ES})
# Its docs row needs the page, so a build that requires the tests requires it.
if(man_es STREQUAL "AUTO" AND AGS_REQUIRE_TESTS)
  set(man_es ON)
endif()
find_program(AGS_PO4A po4a)           # Debian: po4a
find_program(AGS_MSGATTRIB msgattrib) # Debian: gettext, which po4a needs
if(man_es AND NOT (AGS_PO4A AND AGS_MSGATTRIB))
  if(man_es STREQUAL "AUTO")
    message(WARNING "po4a not found, so the Spanish man page is not built. "
      "Install it (Debian: po4a) to build it.")
    set(man_es OFF)
  else()
    message(FATAL_ERROR "The Spanish man page needs po4a and msgattrib (Debian: po4a).")
  endif()
endif()
if(NOT man_es)
  return()
endif()

set(po4a_dir ${PROJECT_BINARY_DIR}/po4a)
set(translated ${po4a_dir}/man/es/ags.1.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/po/po4a.cfg ${PROJECT_SOURCE_DIR}/po/es.po)
file(REMOVE ${translated})
file(MAKE_DIRECTORY ${po4a_dir})
# --no-update: the build never writes to the source tree. po/po4a.cfg names
# its files from the folder po4a runs in.
execute_process(COMMAND ${AGS_PO4A} --no-update --keep 100 --destdir ${po4a_dir} po/po4a.cfg
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed)
  message(FATAL_ERROR "po4a failed: ${said}")
endif()
if(NOT EXISTS ${translated})
  # Bring a copy of the translation up to date with the English page; what
  # msgmerge then marks fuzzy or leaves empty is what needs translating.
  set(stale ${po4a_dir}/stale)
  file(REMOVE_RECURSE ${stale})
  file(COPY ${PROJECT_SOURCE_DIR}/po ${PROJECT_SOURCE_DIR}/ags.1.in DESTINATION ${stale})
  execute_process(COMMAND ${AGS_PO4A} --no-translations po/po4a.cfg
    WORKING_DIRECTORY ${stale} OUTPUT_QUIET ERROR_QUIET)
  execute_process(
    COMMAND ${AGS_MSGATTRIB} --no-obsolete --clear-fuzzy --empty po/es.po
    COMMAND ${AGS_MSGATTRIB} --untranslated --no-location -
    WORKING_DIRECTORY ${stale} OUTPUT_VARIABLE strings)
  # Past the header entry, each line indented so that CMake prints it as is.
  string(REGEX REPLACE "^.*\nmsgstr \"\"\n(\"[^\n]*\n)+\n" "" strings "${strings}")
  string(REGEX REPLACE "#\\.[^\n]*\n" "" strings "${strings}")
  string(REGEX REPLACE "([^\n]+)" "  \\1" strings "${strings}")
  string(STRIP "${said}" said)
  message(FATAL_ERROR "po/es.po has fallen behind ags.1.in: ${said} Run "
    "`po4a --no-translations po/po4a.cfg` in the source tree, then translate these "
    "strings and clear their fuzzy marks:\n${strings}")
endif()
configure_file(${translated} ${PROJECT_BINARY_DIR}/es/ags.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/es/ags.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/es/man1)
