// The entry of an application. It relocates the image, which therefore needs no PE base relocations,
// and goes on to efi_main with the image handle (x0) and the system table (x1) untouched.

    .section .text.start, "ax"
    .balign 4
    .global efi_start
    .type   efi_start, %function
efi_start:
    adr     x2, efi_start
    movz    w3, #:abs_g1:pe_entry_rva
    movk    w3, #:abs_g0_nc:pe_entry_rva
    sub     x2, x2, x3                      // the image base

    adrp    x3, relocations_start
    add     x3, x3, :lo12:relocations_start
    adrp    x4, relocations_end
    add     x4, x4, :lo12:relocations_end

    // A static PIE has only R_AARCH64_RELATIVE entries: {place, type, addend}.
1:  cmp     x3, x4
    b.hs    2f
    ldr     x5, [x3, #0]
    ldr     x6, [x3, #16]
    add     x6, x6, x2
    str     x6, [x2, x5]
    add     x3, x3, #24
    b       1b

2:  b       efi_main
    .size   efi_start, . - efi_start
