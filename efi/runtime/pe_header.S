// The PE32+ header of an application. image.ld computes the sizes and offsets that it names.

    .section .pe_header, "a"
pe_header:
    .ascii  "PE\0\0"
    .short  0xaa64                          // Machine
    .short  2                               // NumberOfSections
    .long   0                               // TimeDateStamp
    .long   0, 0                            // no symbol table
    .short  section_table - optional_header
    .short  0x0206                          // executable; line numbers and debug data stripped

optional_header:
    .short  0x20b                           // PE32+
    .byte   0, 0                            // linker version
    .long   pe_text_size                    // SizeOfCode
    .long   pe_data_file_size               // SizeOfInitializedData
    .long   0                               // SizeOfUninitializedData
    .long   pe_entry_rva
    .long   pe_text_rva                     // BaseOfCode
    .quad   0                               // ImageBase
    .long   0x1000                          // SectionAlignment
    .long   0x200                           // FileAlignment
    .short  0, 0                            // operating system version
    .short  3, 0                            // image version: a kernel image of version 0 is refused
    .short  0, 0                            // subsystem version
    .long   0                               // Win32VersionValue
    .long   pe_image_size
    .long   pe_headers_size
    .long   0                               // CheckSum
    .short  10                              // EFI application
    .short  0x0100                          // NX compatible
    .quad   0, 0, 0, 0                      // stack and heap sizes
    .long   0                               // LoaderFlags
    .long   6                               // NumberOfRvaAndSizes
    .fill   6, 8, 0                         // all empty, until signing fills in the certificate table

.macro pe_section name, rva, memory_size, file_offset, file_size, characteristics
0:  .ascii  "\name"
    .org    0b + 8
    .long   \memory_size, \rva, \file_size, \file_offset
    .long   0, 0, 0                         // no relocations or line numbers
    .long   \characteristics
.endm

section_table:
    // code, execute, read
    pe_section .text, pe_text_rva, pe_text_size, pe_headers_size, pe_text_size, 0x60000020
    // initialised data, read, write
    pe_section .data, pe_data_rva, pe_data_size, pe_data_offset, pe_data_file_size, 0xc0000040
