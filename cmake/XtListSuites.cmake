# cmake -D PROGRAM=<test program> -D NAME=<ctest prefix> -D CASE_TIMEOUT=<s> -D LABELS=<labels>
#       -D WORKING_DIRECTORY=<dir> -D OUT=<file> -P XtListSuites.cmake
#
# Asks a GoogleTest program for its cases and writes the CTest file that runs each of its suites
# as one process: "<NAME>.<Suite>" with --gtest_filter=<Suite>.*. Run after each link of the
# program (xt_add_suite), so that the list is the built program's own.
foreach(var PROGRAM NAME CASE_TIMEOUT WORKING_DIRECTORY OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "XtListSuites.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}" TIMEOUT 120
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# The listing names a suite on a line of its own, ending with "." (a typed or parameterised suite
# adds "  # ..."), and each of its cases below it, indented; gtest_main greets first. A line that is
# none of these ends the build rather than leave a suite out of the test run.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [A-Za-z0-9_/]" AND NOT suite STREQUAL "")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  elseif(NOT line STREQUAL "" AND NOT line MATCHES "^Running main\\(\\) from ")
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests: a line that names no suite and no case: \"${line}\"")
  endif()
endforeach()
if(suites STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests named no suite:\n${listing}")
endif()

set(script "# Written by XtListSuites.cmake from ${PROGRAM} --gtest_list_tests\n")
foreach(suite IN LISTS suites)
  # A suite's guard against a hang is the sum of its cases' own.
  math(EXPR timeout "${CASE_TIMEOUT} * ${cases_${suite}}")
  string(APPEND script
    "add_test([==[${NAME}.${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==] --gtest_brief=1)\n"
    "set_tests_properties([==[${NAME}.${suite}]==] PROPERTIES TIMEOUT ${timeout}"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] LABELS [==[${LABELS}]==])\n")
endforeach()
file(WRITE "${OUT}" "${script}")
