// Has the linker itself open the gap in the loader that vestrel-pack would open for a payload.

    .section .payload, "ax"
    .space  0x123000
