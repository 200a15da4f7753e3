# The flag sets that targets choose from:
#   host_flags          runs on the build machine, under the sanitizers
#   freestanding_flags  no library, exceptions or RTTI: all shipped code, on either machine
#   aarch64_flags       freestanding code for the real machine
#   coverage_flags      host code that a fuzzer is to see into
#   field_checks        host builds of the modules and of the layer they run on: a value too wide for its
#                       register field is a broken rule (base/registers.h says why this is a switch)

option(VESTREL_SANITIZE "Build host code with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
set(VESTREL_SYSROOT ${PROJECT_BINARY_DIR}/sysroot CACHE PATH "Where scripts/setup unpacked the AArch64 packages")

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(LLD ld.lld-19 REQUIRED)
find_program(LLVM_NM llvm-nm-19 REQUIRED)
find_program(LLVM_OBJCOPY llvm-objcopy-19 REQUIRED)

# Every include names its path from the root, so a file's dependencies can be read off its first lines.
include_directories(${PROJECT_SOURCE_DIR})
add_compile_options(
  -Wall -Wextra -Werror -Wimplicit-fallthrough -Wvla
  # An operations table names only the slots that it fills.
  -Wno-missing-designated-field-initializers
  # No output depends on where the tree is checked out.
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
add_link_options(--ld-path=${LLD})

add_library(host_flags INTERFACE)
add_library(coverage_flags INTERFACE)
if(VESTREL_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
  target_compile_options(host_flags INTERFACE -gline-tables-only -fno-omit-frame-pointer ${sanitizers})
  target_link_options(host_flags INTERFACE ${sanitizers})
  target_compile_options(coverage_flags INTERFACE -O1 -fsanitize=fuzzer-no-link)
else()
  target_compile_options(host_flags INTERFACE -O2)
endif()

add_library(freestanding_flags INTERFACE)
target_compile_options(freestanding_flags INTERFACE
  -ffreestanding -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -Wglobal-constructors>)

add_library(aarch64_flags INTERFACE)
target_link_libraries(aarch64_flags INTERFACE freestanding_flags)
target_compile_options(aarch64_flags INTERFACE
  --target=aarch64-linux-gnu --sysroot=${VESTREL_SYSROOT}
  $<IF:$<BOOL:$<TARGET_PROPERTY:OPTIMISE_FOR_SIZE>>,-Os,-O2>
  -fpie -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables)

add_library(field_checks INTERFACE)
target_compile_definitions(field_checks INTERFACE VESTREL_CHECK_FIELDS)
