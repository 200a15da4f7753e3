// Embeds the bare images. The build puts their folder on the include path.

.macro embed name, file
    .balign 8
    .global \name\()_start, \name\()_end
\name\()_start:
    .incbin "\file"
\name\()_end:
.endm

    .section .rodata
    embed bare_stub, vestrel-stub.efi
    embed bare_loader, parts/bare-zimg-loader.efi
    embed bare_addon, parts/bare-addon.efi

    .section .note.GNU-stack, "", %progbits
