/*
 * Lays an application out as a PE image of two sections, .text (code and all that is read-only) and .data.
 * Addresses are RVAs; load addresses are offsets in the flattened file. The command line gives pe_text_rva.
 */
ENTRY(efi_start)
EXTERN(dos_header)

pe_headers_size = 0x1000;

SECTIONS
{
    .header 0 : {
        KEEP(*(.dos_header))
        ASSERT(. == 0x40, "the DOS header says that the PE header is at 0x40");
        KEEP(*(.pe_header))
    }

    .text pe_text_rva : AT(pe_headers_size) {
        KEEP(*(.before_start))
        KEEP(*(.text.start))
        *(.text .text.*)
        KEEP(*(.payload))
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .rela.dyn : ALIGN(8) {
        HIDDEN(relocations_start = .);
        *(.rela.dyn)
        HIDDEN(relocations_end = .);
    }

    .data : ALIGN(0x1000) {
        *(.got .got.plt)
        *(.data .data.*)
        /* Keeps the section in the file even when the application has no initialised data. */
        BYTE(0)
        . = ALIGN(0x200);
    }
    .bss : {
        *(.bss .bss.* COMMON)
        . = ALIGN(0x200);
    }

    .init_array : {
        KEEP(*(.init_array*))
    }
    ASSERT(SIZEOF(.init_array) == 0, "nothing runs global constructors")

    /DISCARD/ : {
        *(.dynamic .dynsym .dynstr .hash .gnu.hash .interp .eh_frame* .note* .comment)
    }
}

pe_entry_rva = ABSOLUTE(efi_start);
pe_data_rva = ABSOLUTE(ADDR(.data));
pe_text_size = pe_data_rva - pe_text_rva;
pe_data_offset = pe_headers_size + pe_text_size;
pe_data_file_size = SIZEOF(.data);
pe_data_size = ABSOLUTE(ADDR(.bss) + SIZEOF(.bss) - pe_data_rva);
pe_image_size = ABSOLUTE(ALIGN(pe_data_rva + pe_data_size, 0x1000));
