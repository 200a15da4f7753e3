// Inflates the kernel Image with one call of zlib, straight into its final place.
#pragma once

#include <zlib.h>

#include "efi/zimg-loader/pages.h"

namespace vestrel::zimg {

struct Inflater : Pinned {
    z_stream stream{};
    PageRange working_area;
    /// The part of the working area that zlib has not asked for yet.
    MutableBytes unused;
};

/// Returns the size of the Image.
Result<u64> gzip_payload_init(Inflater& inflater, Bytes gzip_member);

/// Uses the inflater up. Reaching the end of the stream within `image` is the only check: the signature of
/// the file vouches for the contents better than the member's CRC would.
Result<> gzip_payload_inflate(Inflater& inflater, MutableBytes image);

} // namespace vestrel::zimg
