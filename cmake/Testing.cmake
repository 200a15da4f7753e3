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

# Runs a script that may import the QEMU harness.
set(VESTREL_PYTHON ${CMAKE_COMMAND} -E env
  PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/qemu VESTREL_BUILD=${PROJECT_BINARY_DIR} VESTREL_SYSROOT=${VESTREL_SYSROOT}
  ${Python3_EXECUTABLE} -B)

# vestrel_add_python_tests(PREFIX script...)
#
# Makes every unittest case of the scripts a CTest test of its own, "PREFIX.Class.case", so that they run in parallel.
function(vestrel_add_python_tests prefix)
  foreach(script IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH script)
    cmake_path(GET script PARENT_PATH folder)
    cmake_path(GET script STEM module)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(STRINGS ${script} definitions REGEX "^(class |    def test_)")
    foreach(definition IN LISTS definitions)
      if(definition MATCHES "^class ([A-Za-z0-9_]+)")
        set(class ${CMAKE_MATCH_1})
      elseif(definition MATCHES "def test_([A-Za-z0-9_]+)")
        add_test(NAME ${prefix}.${class}.${CMAKE_MATCH_1}
          COMMAND ${VESTREL_PYTHON} -m unittest ${module}.${class}.test_${CMAKE_MATCH_1}
          WORKING_DIRECTORY ${folder})
      endif()
    endforeach()
  endforeach()
endfunction()

# `make fuzz` and `make bench` build these two targets, on which every fuzzer and benchmark hangs its run.
add_custom_target(fuzz)
add_custom_target(bench)
