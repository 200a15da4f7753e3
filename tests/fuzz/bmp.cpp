// Any bytes as the ".splash" section, with the file's size field put right so that the rest is reached.
#include "src/boot/splash.h"
#include "tests/firmware/display.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/src/boot/samples.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::fuzz {

using fake::Blob;

// Starts from one small valid image for each of six colour depths and hands whatever the fuzzer
// makes of them to the splash code, with a fake graphics device in place. An image may be refused;
// a run fails on a crash or on a problem that the firmware has recorded.
std::vector<Blob> seeds()
{
    using test::bmp_file;
    // Rows are padded to four bytes, so the largest images need 24 bytes: at depth 24, 9 bytes
    // become 12, times 2 rows. The others leave some unused.
    const Blob rows(24, 0x5a);
    return {
        bmp_file({.width = 9, .height = 2, .depth = 1, .palette = {0, 1}, .rows = rows}),
        bmp_file({.width = 3, .height = 2, .depth = 4, .palette = std::vector<u32>(16), .rows = rows}),
        bmp_file({.width = 3, .height = 2, .depth = 8, .palette = std::vector<u32>(256), .rows = rows}),
        bmp_file({.width = 3, .height = 2, .depth = 16, .rows = rows}),
        bmp_file({.width = 3, .height = 2, .depth = 24, .rows = rows}),
        bmp_file({.width = 3,
                  .height = 2,
                  .depth = 32,
                  .compression = 3,
                  .masks = {0xff0000, 0xff00, 0xff, 0xff000000},
                  .rows = rows}),
    };
}

void try_input(Bytes input)
{
    // Without any bytes there is no size field to put right.
    if (input.empty())
        return;
    fake::Firmware firmware;
    test::load_stub(firmware);
    firmware.add<fake::Graphics>(std::vector{fake::video_mode(40, 8)});

    Blob file = fake::blob(input);
    write_at(file, 2, static_cast<u32>(file.size()));
    // The result does not matter, since most mutated images are not valid.
    std::ignore = stub::graphics_splash(file);
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
