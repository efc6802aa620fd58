# Helpers shared by every folder's CMakeLists.

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
# A suite's sources are compiled this many to a unit: they share the toolkit's templates, which
# each unit would otherwise instantiate and compile again (about half of a build's time). A file
# whose file-level names clash with a neighbour's is renamed or set SKIP_UNITY_BUILD_INCLUSION;
# a helper warned of as unused may have lost its calls to a neighbour's overload: rename it too.
set(XT_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unit")
set(XT_LIST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/XtListSuites.cmake")

# xt_add_suite(NAME <name> SOURCES <files...> LIBS <targets...> [THREADS] [CASE_BY_CASE]
#              [TIMEOUT <seconds>])
# One GoogleTest executable whose suites CTest sees one by one, as "<name>.<Suite>", each run as
# one process: starting a sanitizer build's program costs more than most of its cases, so a
# process for each case would spend most of the test run starting programs. `ctest -R` picks a
# suite; the program's --gtest_filter picks a single case. CASE_BY_CASE gives CTest each case as
# "<name>.<Suite>.<Case>" instead, for a program whose cases last long enough that running them
# side by side matters more. The suites are listed when the executable is built, not when ctest
# starts. A suite that starts threads is marked THREADS: the ThreadSanitizer build builds and runs
# only those. TIMEOUT (default 120 s) is CTest's guard for each case against a hang, not a verdict
# on speed: it stays far above what load makes of the suite's longest case (a suite run as one
# process has the sum of its cases' guards).
function(xt_add_suite)
  cmake_parse_arguments(S "THREADS;CASE_BY_CASE" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 120)
  endif()
  if(XT_SANITIZER STREQUAL "thread" AND NOT S_THREADS)
    return()
  endif()
  add_executable(${S_NAME} ${S_SOURCES})
  set_target_properties(${S_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${XT_TEST_UNITY_BATCH})
  target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels "")
  if(S_THREADS)
    set(labels threads)
  endif()
  if(S_CASE_BY_CASE)
    gtest_discover_tests(${S_NAME} TEST_PREFIX "${S_NAME}." EXTRA_ARGS --gtest_brief=1
      DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${S_TIMEOUT} LABELS "${labels}")
    return()
  endif()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}_suites.cmake")
  add_custom_command(TARGET ${S_NAME} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${S_NAME}> -D NAME=${S_NAME} -D CASE_TIMEOUT=${S_TIMEOUT}
      -D LABELS=${labels} -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D OUT=${suites_file}
      -P ${XT_LIST_SUITES_SCRIPT}
    BYPRODUCTS ${suites_file} VERBATIM)
  # CTest reads the list when the program has been built; before that it names what is missing.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [==[${suites_file}]==])\n"
    "  include([==[${suites_file}]==])\n"
    "else()\n"
    "  add_test([==[${S_NAME}_NOT_BUILT]==] [==[${S_NAME}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
