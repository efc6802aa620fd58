# Helpers shared by every folder's CMakeLists.

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# xt_add_suite(NAME <name> SOURCES <files...> LIBS <targets...> [THREADS] [TIMEOUT <seconds>])
# One GoogleTest executable whose cases CTest sees one by one, as "<name>.<Suite>.<Case>", so
# `ctest -R` picks a single case or a whole suite. The cases are listed when the executable is
# built, not when ctest starts. A suite that starts threads is marked THREADS: the
# ThreadSanitizer build builds and runs only those. TIMEOUT (default 120 s) is CTest's guard
# against a case that hangs, not a verdict on speed: it stays far above what load makes of the
# suite's longest case.
function(xt_add_suite)
  cmake_parse_arguments(S "THREADS" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 120)
  endif()
  if(XT_SANITIZER STREQUAL "thread" AND NOT S_THREADS)
    return()
  endif()
  add_executable(${S_NAME} ${S_SOURCES})
  target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels "")
  if(S_THREADS)
    set(labels threads)
  endif()
  gtest_discover_tests(${S_NAME} TEST_PREFIX "${S_NAME}." EXTRA_ARGS --gtest_brief=1
    DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${S_TIMEOUT} LABELS "${labels}")
endfunction()
