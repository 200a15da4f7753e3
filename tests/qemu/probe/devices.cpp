// The probe's dealings with hardware: the PCI bridges and the framebuffer.
#include "base/math.h"
#include "tests/qemu/probe/reports.h"
#include "tests/qemu/probe/serial.h"

namespace vestrel::probe {
namespace {

/// From the function 0 of a device on bus 0.
u16 read_pci_word(unsigned device, unsigned offset)
{
    constexpr uintptr_t configuration_space = 0x40'1000'0000;
    // A device has 32 KiB of this space, with function 0 at its start: device 3 at offset 4 is
    // read at 0x18004. The access is volatile because it must really reach the device.
    return *reinterpret_cast<volatile u16*>(configuration_space + (device << 15) + offset);
}

} // namespace

void report_pci_bridges()
{
    constexpr unsigned command_offset = 0x04, class_offset = 0x0a;
    // Class 0x06 and subclass 0x04 read as one word.
    constexpr u16 bridge_class = 0x0604;
    for (unsigned device = 0; device < 32; ++device) {
        if (read_pci_word(device, class_offset) == bridge_class)
            Line{"pci-bridge"}.number("device", device).hex("command", read_pci_word(device, command_offset));
    }
}

void draw_squares(const ScreenInfo& screen)
{
    constexpr unsigned side = 16;
    const ColourField colours[] = {screen.red, screen.green, screen.blue};
    const unsigned pixel_size = screen.depth / 8;
    // Three squares side by side in the bottom right corner; with a width of 800 they start at
    // 752.
    const unsigned left = screen.width - 3 * side;
    auto* framebuffer = reinterpret_cast<u8*>(u64{screen.base_high} << 32 | screen.base_low);

    for (unsigned y = screen.height - side; y < screen.height; ++y) {
        for (unsigned x = left; x < screen.width; ++x) {
            const ColourField colour = colours[(x - left) / side];
            // As many ones as the colour has bits, moved into place: 8 bits at position 16 give
            // 0xff0000.
            const u32 pixel = (bit(colour.size) - 1) << colour.position;
            // Copies just the bytes of one pixel, so that a 24-bit pixel does not spill into the
            // next.
            __builtin_memcpy(framebuffer + y * screen.line_length + x * pixel_size, &pixel, pixel_size);
        }
    }
}

} // namespace vestrel::probe
