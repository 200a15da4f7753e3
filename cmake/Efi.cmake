# Building UEFI applications for AArch64.

# What code that runs on the firmware is compiled with. UEFI leaves x18 to the platform.
add_library(efi_flags INTERFACE)
target_link_libraries(efi_flags INTERFACE aarch64_flags)
target_compile_options(efi_flags INTERFACE -ffixed-x18)

set(VESTREL_AARCH64_LIBRARIES ${VESTREL_SYSROOT}/usr/lib/aarch64-linux-gnu)

add_library(aarch64_zlib INTERFACE)
target_link_libraries(aarch64_zlib INTERFACE ${VESTREL_AARCH64_LIBRARIES}/libz.a)

add_library(aarch64_libfdt INTERFACE)
target_link_libraries(aarch64_libfdt INTERFACE ${VESTREL_AARCH64_LIBRARIES}/libfdt.a)

# vestrel_add_flat_image(NAME OUTPUT file SCRIPT linker-script SOURCES file... [LIBRARIES target...])
#
# Links the static PIE NAME_elf and flattens it into OUTPUT, which the target NAME builds.
function(vestrel_add_flat_image name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;SCRIPT" "SOURCES;LIBRARIES")
  add_executable(${name}_elf ${arg_SOURCES})
  set_target_properties(${name}_elf PROPERTIES OUTPUT_NAME ${name}.elf LINKER_LANGUAGE CXX LINK_DEPENDS ${arg_SCRIPT})
  target_link_libraries(${name}_elf PRIVATE efi_flags ${arg_LIBRARIES} efi_runtime)
  target_link_options(${name}_elf PRIVATE
    --target=aarch64-linux-gnu -nostdlib -static-pie
    LINKER:--script=${arg_SCRIPT},--gc-sections,--build-id=none,-znorelro,-zmax-page-size=4096)

  cmake_path(GET arg_OUTPUT PARENT_PATH folder)
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${LLVM_OBJCOPY} -O binary $<TARGET_FILE:${name}_elf> ${arg_OUTPUT}
    DEPENDS ${name}_elf
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${arg_OUTPUT})
endfunction()

# vestrel_add_efi_application(NAME OUTPUT file ENTRY symbol SOURCES file... [LIBRARIES target...] [TEXT_RVA n])
#
# A PE32+ application that starts at the extern "C" function ENTRY(image handle, system table). Further
# compile options go on the target NAME_elf. The headers can grow up to TEXT_RVA when sections are appended:
# the default is room for 1600 of them, and costs nothing in the file.
function(vestrel_add_efi_application name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;ENTRY;TEXT_RVA" "SOURCES;LIBRARIES")
  if(NOT arg_TEXT_RVA)
    set(arg_TEXT_RVA 0x10000)
  endif()
  vestrel_add_flat_image(${name}
    OUTPUT ${arg_OUTPUT}
    SCRIPT ${PROJECT_SOURCE_DIR}/efi/runtime/image.ld
    SOURCES ${arg_SOURCES}
    LIBRARIES efi_start_up ${arg_LIBRARIES})
  target_link_options(${name}_elf PRIVATE LINKER:--defsym=efi_main=${arg_ENTRY},--defsym=pe_text_rva=${arg_TEXT_RVA})
endfunction()
