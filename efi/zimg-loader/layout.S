// What makes the loader's file a "zimg". The loader is linked without a payload; vestrel-pack opens a gap
// of whole pages between the code and the read-only data, and puts the payload there.

// The ZimgHeader, for tools that want the Image back. The loader never reads it: its headers need not be
// in memory at all.
    .section .dos_header, "a"
    .global dos_header
dos_header:
    .ascii  "MZ\0\0"
    .ascii  "zimg"
    .long   0, 0                            // the payload's offset and size
    .long   0, 0
    .ascii  "gzip"
    .org    0x38
    .long   0x818223cd
    .long   0x40                            // where the PE header is

// Tells vestrel-pack where things are, each as a distance from the start of this record.
    .section .before_start, "ax"
0:  .quad   payload_gap - 0b
    .quad   payload_distance - 0b
    .quad   relocations_start - 0b
    .quad   relocations_end - 0b
    .org    0x28                            // the entry point follows

    .section .payload, "ax"
    .balign 0x1000
payload_gap:

    .section .rodata.payload, "a"
    .balign 4
    .global payload_distance, payload_size, KERNEL_CODE_SIZE
    .hidden payload_distance, payload_size, KERNEL_CODE_SIZE
payload_distance:                           // back from here to the payload
    .long   0
payload_size:
    .long   0
KERNEL_CODE_SIZE:
    .long   0
