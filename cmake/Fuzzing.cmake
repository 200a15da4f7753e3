# vestrel_add_fuzzer(NAME SOURCES file... [LIBRARIES target...] [DEPENDS target...] [SEEDS folder...] [RUNS n]
#                    [MAX_LENGTH bytes])
#
# A libFuzzer program, build/tests/bin/NAME_fuzzer, whose sources define what tests/fuzz/fuzzer.h declares. The
# code under test has to be built with coverage_flags.
#   - The CTest test "fuzz.NAME" runs the seeds, the inputs in tests/fuzz/regressions/NAME and in the SEEDS
#     folders (made at build time by a target that DEPENDS names) and RUNS mutations, with a fixed random seed.
#   - The target fuzz-NAME, and `make fuzz` for all, goes on for FUZZ_SECONDS (from the environment; 60 by
#     default) and keeps its corpus in build/fuzz/NAME.
# An input that fails is left as build/fuzz/NAME-crash-HASH; give that file to the program to see it fail again.
function(vestrel_add_fuzzer name)
  if(NOT VESTREL_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUNS;MAX_LENGTH" "SOURCES;LIBRARIES;DEPENDS;SEEDS")
  if(NOT arg_RUNS)
    set(arg_RUNS 2000)
  endif()

  set(program ${name}_fuzzer)
  add_executable(${program} ${arg_SOURCES})
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/bin)
  target_link_libraries(${program} PRIVATE host_flags coverage_flags fuzz_driver ${arg_LIBRARIES})
  target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  if(arg_DEPENDS)
    add_dependencies(${program} ${arg_DEPENDS})
  endif()

  set(corpus ${PROJECT_BINARY_DIR}/fuzz/${name})
  set(common -timeout=60 -verbosity=0 -print_funcs=0 -print_final_stats=1 -artifact_prefix=${corpus}-)
  if(arg_MAX_LENGTH)
    list(APPEND common -max_len=${arg_MAX_LENGTH})
  endif()
  file(GLOB regressions CONFIGURE_DEPENDS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/fuzz/regressions/${name})
  list(APPEND regressions ${arg_SEEDS})

  add_test(NAME fuzz.${name}
    COMMAND ${program} --fresh-corpus=${corpus}-brief ${regressions} ${common} -seed=1 -reload=0 -runs=${arg_RUNS})
  add_custom_target(fuzz-${name}
    COMMAND ${program} --corpus=${corpus} ${regressions} ${common} "-max_total_time=$\${FUZZ_SECONDS:-60}"
    COMMENT "Fuzzing ${name}")
  add_dependencies(fuzz fuzz-${name})
endfunction()
