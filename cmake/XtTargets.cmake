# Helpers shared by every folder's CMakeLists.

find_package(GTest REQUIRED)

# xt_add_suite(NAME <name> SOURCES <files...> LIBS <targets...> [THREADS])
# One GoogleTest executable, registered with CTest as one test. A suite that starts threads is
# marked THREADS: the ThreadSanitizer build builds and runs only those.
function(xt_add_suite)
  cmake_parse_arguments(S "THREADS" "NAME" "SOURCES;LIBS" ${ARGN})
  if(XT_SANITIZER STREQUAL "thread" AND NOT S_THREADS)
    return()
  endif()
  add_executable(${S_NAME} ${S_SOURCES})
  target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${S_NAME} COMMAND ${S_NAME} --gtest_brief=1)
  set_tests_properties(${S_NAME} PROPERTIES TIMEOUT 600)
  if(S_THREADS)
    set_tests_properties(${S_NAME} PROPERTIES LABELS threads)
  endif()
endfunction()
