enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# vestrel_add_test(NAME SOURCES file... [LIBRARIES target...] [DEPENDS target...])
#
# One GoogleTest program, build/tests/bin/NAME, each of whose cases is the CTest test "NAME.Suite.Case".
# DEPENDS names what it needs only at run time.
function(vestrel_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;DEPENDS")
  add_executable(${name} ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/bin)
  target_link_libraries(${name} PRIVATE host_flags ${arg_LIBRARIES} GTest::gmock_main)
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES)
endfunction()

# `make fuzz` and `make bench` build these two targets, on which every fuzzer and benchmark hangs its run.
add_custom_target(fuzz)
add_custom_target(bench)
