# Prints the line that compiled main.cpp into a built ags, from the
# compile_commands.json of the tree that holds it, or of the tree above its
# folder for a multi-config build: first the object it wrote, then the
# line's words, one to a line. The object is the one that ags.objects,
# written beside the program by the build, names. With MACROS, runs that
# line through the preprocessor alone, in its folder, and prints the macros
# that it defines: what the compiler made of the flags, such as the fortify
# level that the C library's headers settled on (__USE_FORTIFY_LEVEL).
#
#   cmake -DBINARY=build/ags -P tests/harness/compile_line.cmake
#   cmake -DBINARY=build/ags -DMACROS=ON -P tests/harness/compile_line.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT BINARY)
  message(FATAL_ERROR "usage: cmake -DBINARY=PATH-TO-AGS -P compile_line.cmake")
endif()
get_filename_component(folder "${BINARY}" ABSOLUTE)
get_filename_component(folder "${folder}" DIRECTORY)
get_filename_component(above "${folder}" DIRECTORY)
if(NOT EXISTS "${folder}/ags.objects")
  message(FATAL_ERROR "no line that compiled main.cpp into ${BINARY}: no ags.objects beside it, "
    "which the build writes beside the program")
endif()
# Read whole, not by file(STRINGS), which drops a path's bytes beyond ASCII.
file(READ "${folder}/ags.objects" listed)
string(REPLACE "\n" ";" object "${listed}")
list(FILTER object INCLUDE REGEX "main\\.cpp\\.o(bj)?$")
list(LENGTH object found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "${folder}/ags.objects names ${found} objects of main.cpp")
endif()
# Ninja names it CMakeFiles/ags.dir/./main.cpp.o there, and without the ./
# in its compile line, which is made absolute below.
cmake_path(NORMAL_PATH object)

foreach(tree IN ITEMS "${folder}" "${above}")
  if(NOT EXISTS "${tree}/compile_commands.json")
    continue()
  endif()
  file(READ "${tree}/compile_commands.json" json)
  string(JSON count LENGTH "${json}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON command GET "${json}" ${i} command)
    separate_arguments(words UNIX_COMMAND "${command}")
    list(FIND words -o at)
    if(at LESS 0)
      continue()
    endif()
    math(EXPR at "${at} + 1")
    list(GET words ${at} written)
    string(JSON directory GET "${json}" ${i} directory)
    get_filename_component(written "${written}" ABSOLUTE BASE_DIR "${directory}")
    if(written STREQUAL object)
      if(MACROS)
        # The same line, writing neither the object nor its dependency file.
        set(line)
        set(skip_next NO)
        foreach(word IN LISTS words)
          if(skip_next)
            set(skip_next NO)
          elseif(word MATCHES "^-(o|MF|MT|MQ)$")
            set(skip_next YES)
          elseif(NOT word MATCHES "^-(c|MD|MMD)$")
            list(APPEND line "${word}")
          endif()
        endforeach()
        execute_process(COMMAND ${line} -E -dM WORKING_DIRECTORY "${directory}"
          RESULT_VARIABLE failed ERROR_VARIABLE said)
        if(failed)
          message(FATAL_ERROR "the line that compiled main.cpp into ${BINARY} fails with -E -dM: "
            "${said}")
        endif()
        return()
      endif()
      list(PREPEND words "${written}")
      list(JOIN words "\n" lines)
      # To standard output: message() would write to standard error.
      execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
      return()
    endif()
  endforeach()
endforeach()
message(FATAL_ERROR "no line that compiled main.cpp into ${BINARY} in a compile_commands.json "
  "beside it or above its folder")
