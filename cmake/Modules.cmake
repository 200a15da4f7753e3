# vestrel_add_module(NAME SOURCES file... [DEPENDS module...] [EXPORT_NAMESPACE name] [IMPORTS name...] [OUTSIDE])
#
# Builds one module twice from the same freestanding sources, as modules/host/NAME.so and as
# modules/aarch64/NAME.o, and fails if it needs a symbol that it has no right to. A module that is
# OUTSIDE stands in for somebody else's, is no deliverable, and goes to modules/outside.

set(MODULES_DIR ${PROJECT_BINARY_DIR}/modules)
file(MAKE_DIRECTORY ${MODULES_DIR}/aarch64 ${MODULES_DIR}/host ${MODULES_DIR}/outside)
add_custom_target(modules)
file(GENERATE OUTPUT ${MODULES_DIR}/modules.list CONTENT "$<JOIN:$<TARGET_PROPERTY:modules,FILES>,\n>\n")

function(vestrel_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OUTSIDE" "EXPORT_NAMESPACE" "SOURCES;DEPENDS;IMPORTS")
  if(arg_OUTSIDE)
    set(library_dir outside)
    set(object ${MODULES_DIR}/outside/${name}.o)
  else()
    set(library_dir host)
    set(object ${MODULES_DIR}/aarch64/${name}.o)
  endif()
  list(JOIN arg_DEPENDS "," depends)
  set(definitions MODULE_NAME="${name}" MODULE_DEPENDS="${depends}")
  # Exports have C linkage only so that they go by their plain names.
  set(options -Wno-return-type-c-linkage)

  add_library(${name} SHARED ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${MODULES_DIR}/${library_dir}
    SYMBOL_NAMESPACE "${arg_EXPORT_NAMESPACE}")
  target_compile_definitions(${name} PRIVATE ${definitions})
  target_compile_options(${name} PRIVATE ${options})
  target_link_libraries(${name} PRIVATE host_flags field_checks freestanding_flags coverage_flags ${arg_DEPENDS})
  target_link_options(${name} PRIVATE -nostdlib++ -Wl,-Bsymbolic
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module-exports.map)

  add_library(${name}_aarch64 OBJECT ${arg_SOURCES})
  target_compile_definitions(${name}_aarch64 PRIVATE ${definitions})
  target_compile_options(${name}_aarch64 PRIVATE ${options} -mgeneral-regs-only -mno-outline-atomics)
  target_link_libraries(${name}_aarch64 PRIVATE aarch64_flags)

  set(providers)
  foreach(dependency IN LISTS arg_DEPENDS)
    list(APPEND providers --uses $<TARGET_FILE:${dependency}>=$<TARGET_PROPERTY:${dependency},SYMBOL_NAMESPACE>)
  endforeach()
  set(check ${PROJECT_SOURCE_DIR}/scripts/check-module)
  add_custom_command(OUTPUT ${object}
    COMMAND ${LLD} -r --force-group-allocation -o ${name}.o $<TARGET_OBJECTS:${name}_aarch64>
    COMMAND ${Python3_EXECUTABLE} ${check} ${name}.o --layer $<TARGET_FILE:kernel> ${providers} --imports ${arg_IMPORTS}
    COMMAND ${LLVM_OBJCOPY} --localize-hidden --wildcard --localize-symbol=_Z* ${name}.o ${object}
    DEPENDS ${name}_aarch64 $<TARGET_OBJECTS:${name}_aarch64> kernel ${arg_DEPENDS} ${check}
    COMMENT "Linking and checking module ${name} for AArch64"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name}_module ALL DEPENDS ${name} ${object})
  add_dependencies(modules ${name}_module)
  set_property(TARGET modules APPEND PROPERTY FILES ${library_dir}/${name}.so)
endfunction()

# Adds every folder below this one that has a CMakeLists.txt, so a new module needs no entry anywhere.
function(vestrel_add_folders)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list IN LISTS lists)
    cmake_path(GET list PARENT_PATH folder)
    add_subdirectory(${folder})
  endforeach()
endfunction()

# vestrel_add_board_test(NAME SOURCES file... MODULES module...)
#
# A test program that brings up simulated boards; MODULES are those that its boards load.
function(vestrel_add_board_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;MODULES")
  list(TRANSFORM arg_MODULES APPEND _module)
  vestrel_add_test(${name} SOURCES ${arg_SOURCES} LIBRARIES board_test_support DEPENDS ${arg_MODULES})
  target_compile_options(${name} PRIVATE -Wno-return-type-c-linkage)
endfunction()
