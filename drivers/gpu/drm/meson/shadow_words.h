// The register words that plane updates work out ahead of time, for the vsync interrupt to write.
#pragma once

#include "base/types.h"

namespace vestrel::kernel::meson {

struct Osd1Words {
    u32 control;
    u32 second_control;
    u32 config;
    u32 source_columns;
    u32 source_lines;
    u32 output_columns;
    u32 output_lines;
};

/// Where the G12A's OSD1 picks up what the AFBC decoder puts out.
struct Osd1AfbcWords {
    u32 address;
    u32 line_length;
};

/// All zero when the scaler is bypassed.
struct OsdScalerWords {
    u32 control;
    u32 source_size;
    u32 output_columns;
    u32 output_lines;
    u32 vertical_phase;
    u32 vertical_step;
    u32 horizontal_step;
    u32 horizontal_control;
    u32 vertical_control;
};

struct OsdBlendWords {
    u32 columns;
    u32 lines;
    u32 size;
};

struct Vd1FetchWords {
    u32 mode;
    u32 columns;
    u32 lines;
    u32 halved_columns;
    u32 halved_lines;
    u32 interlace;
    u32 widths;
    u32 canvases;
    u32 chroma_order;
    u32 format;
};

struct Vd1FbcWords {
    u32 mode;
    /// In units of 16 bytes.
    u32 first_address;
    u32 second_address;
    u32 format;
    u32 widths;
    u32 halved_height;
    u32 block_columns;
    u32 block_lines;
    u32 decoded_size;
    u32 columns;
    u32 lines;
    u32 source_size;
};

struct VdScalerWords {
    u32 source_height;
    u32 output_columns;
    u32 output_lines;
    u32 horizontal_start;
    u32 horizontal_start_and_span;
    u32 horizontal_span;
    u32 horizontal_step;
    u32 fetched_width;
    u32 vertical_span_twice;
    u32 vertical_span;
    u32 vertical_step;
    u32 vertical_phase;
    u32 vertical_skip;
    u32 source_columns;
    u32 source_last_lines;
};

} // namespace vestrel::kernel::meson
