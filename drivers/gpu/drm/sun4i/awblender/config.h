// What sets the mixers of the various chips apart.
#pragma once

#include <array>

#include "platform/include/of.h"

namespace vestrel::kernel::sun4i {

enum class DeType { de2, de3, de33 };

/// The part of the configuration that the planes need.
struct awblender_layer_cfg {
    /// The UI scalers of DE2 lie behind this many VI scalers.
    u32 vi_scaler_count;
    /// Bit n: hardware channel n has a scaler.
    u32 scaler_mask;
    /// Which layout the channels' colour converters have.
    u32 ccsc_index;
    DeType layer_de_type;
    /// The longest line of a subsampled format that a VI channel scales, in pixels.
    u32 yuv_line_limit;
    bool vi_alpha_in_fcc;
};

struct awblender_cfg {
    awblender_layer_cfg layers;
    u32 vi_count;
    u32 ui_count;
    DeType de_type;
    /// In Hz; 0 leaves the module clock as it is.
    u64 mod_rate = 0;
    /// DE3.3 only: the hardware channel of each layer.
    std::array<u32, 6> channel_map = {};

    constexpr u32 layer_count() const { return vi_count + ui_count; }
    constexpr u32 channel_of(u32 layer) const { return de_type == DeType::de33 ? channel_map[layer] : layer; }
};

extern const std::array<of_device_id, 12> awblender_of_table;

} // namespace vestrel::kernel::sun4i
