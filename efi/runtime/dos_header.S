// The plain DOS header. An application that has a use for the spare bytes defines dos_header itself.

    .section .dos_header, "a"
    .global dos_header
dos_header:
    .ascii  "MZ"
    .org    0x3c
    .long   0x40                            // where the PE header is
