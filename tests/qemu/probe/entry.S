// The probe's first bytes: the header of an AArch64 kernel Image, which doubles as the DOS header.

    .section .dos_header, "ax"
    .global dos_header
dos_header:
    orr     x13, x18, x0, lsl #22           // harmless, and spells "MZ"
    b       save_entry_state
    .quad   0                               // text offset
    .long   pe_image_size, 0                // size in memory
    .quad   0xa                             // little-endian, 4 KiB pages, may be placed anywhere
    .quad   0, 0, 0
    .ascii  "ARM\x64"
    .long   0x40                            // where the PE header is

// Builds an EntryState on a stack of our own and hands it to probe_main, by way of the relocation.
    .text
save_entry_state:
    mrs     x5, cntvct_el0
    adr     x4, dos_header
    adrp    x6, stack_top
    add     sp, x6, :lo12:stack_top
    stp     x4, x5, [sp, #-16]!
    stp     x2, x3, [sp, #-16]!
    stp     x0, x1, [sp, #-16]!
    mov     x0, sp
    b       efi_start

    .bss
    .balign 16
    .space  0x4000
stack_top:
