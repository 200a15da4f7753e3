// The structure of an E-EDID and of its CEA-861 extensions, for the services that read one.
#pragma once

#include <vector>

#include "base/bytes.h"

namespace vestrel::kernel::host {

inline constexpr size_t edid_block_size = 128;

enum class CeaTag : u8 { audio = 1, video = 2, vendor = 3, speakers = 4, extended = 7 };

struct CeaDataBlock {
    CeaTag tag;
    /// What follows the byte with the tag and the length.
    Bytes payload;
};

/// The extension blocks that are CEA-861's, each of edid_block_size bytes.
std::vector<Bytes> cea_extensions(Bytes edid);
/// Those of all extensions, in order. One that runs past the end of its collection ends that collection.
std::vector<CeaDataBlock> cea_data_blocks(Bytes edid);

/// Video identification codes: those of the video data blocks, those among them that may also be sent as
/// YCbCr 4:2:0, and those that have to be.
struct CeaVideoCodes {
    std::vector<u8> ordinary;
    std::vector<u8> y420_also;
    std::vector<u8> y420_only;
};

CeaVideoCodes cea_video_codes(Bytes edid);

} // namespace vestrel::kernel::host
