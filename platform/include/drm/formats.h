// Pixel formats in memory, the modifiers that describe their layout, and formats on the wires of a bus.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <span>

#include "base/math.h"

namespace vestrel::kernel {

/// A pixel format by its four characters: fourcc("XR24").
consteval u32 fourcc(const char (&name)[5])
{
    return u32(name[0]) | u32(name[1]) << 8 | u32(name[2]) << 16 | u32(name[3]) << 24;
}

/// Whether each format of a plane's list has a row, found by `key`, in the table that converts it: a
/// `static_assert` on it makes a format missing from the table an error of the build, not of a commit.
constexpr bool each_has_a_row(std::span<const u32> formats, const auto& table, auto key)
{
    return std::ranges::all_of(formats,
                               [&](u32 format) { return std::ranges::count(table, format, key) != 0; });
}

// A check that passed any list would be worse than none. Here, where every build of every display module
// compiles it, a list with a format that its table lacks has to be refused.
static_assert(!each_has_a_row(std::array{fourcc("XR24"), fourcc("AR24")}, std::array{fourcc("XR24")},
                              std::identity{}),
              "a list with a format that its table lacks has to be refused");

inline constexpr size_t max_buffer_planes = 3;

struct drm_format_info {
    u32 format;
    u8 num_planes;
    /// Bytes per sample in each plane; 0 for a format that exists only compressed.
    std::array<u8, max_buffer_planes> cpp;
    u8 hsub = 1;
    u8 vsub = 1;
    bool is_yuv = false;
};

/// Null for a format that is not known.
const drm_format_info* drm_format_lookup(u32 format);

inline constexpr u64 DRM_FORMAT_MOD_LINEAR = 0;
inline constexpr u64 DRM_FORMAT_MOD_INVALID = 0x00ff'ffff'ffff'ffff;

/// Stands where a link's format is not negotiable, or nobody knows it.
inline constexpr u32 MEDIA_BUS_FMT_FIXED = 0x0001;
inline constexpr u32 MEDIA_BUS_FMT_RGB666_1X18 = 0x1009;
inline constexpr u32 MEDIA_BUS_FMT_RGB888_1X24 = 0x100a;
inline constexpr u32 MEDIA_BUS_FMT_RGB666_1X7X3_SPWG = 0x1010;
inline constexpr u32 MEDIA_BUS_FMT_RGB888_1X7X4_SPWG = 0x1011;
inline constexpr u32 MEDIA_BUS_FMT_RGB888_1X7X4_JEIDA = 0x1012;
inline constexpr u32 MEDIA_BUS_FMT_RGB565_1X16 = 0x1017;
inline constexpr u32 MEDIA_BUS_FMT_UYVY8_1X16 = 0x200f;
inline constexpr u32 MEDIA_BUS_FMT_YUV8_1X24 = 0x2025;
inline constexpr u32 MEDIA_BUS_FMT_UYYVYY8_0_5X24 = 0x2026;

inline constexpr u32 DRM_BUS_FLAG_DE_LOW = bit(0);
inline constexpr u32 DRM_BUS_FLAG_DE_HIGH = bit(1);
inline constexpr u32 DRM_BUS_FLAG_PIXDATA_DRIVE_POSEDGE = bit(2);
inline constexpr u32 DRM_BUS_FLAG_PIXDATA_DRIVE_NEGEDGE = bit(3);

/// A few bus formats, the best first. One that does not fit is left out.
class BusFormats {
public:
    constexpr BusFormats() = default;
    constexpr BusFormats(std::initializer_list<u32> formats)
    {
        for (const u32 format : formats)
            push_back(format);
    }

    constexpr void push_back(u32 format)
    {
        if (size_ < formats_.size())
            formats_[size_++] = format;
    }

    constexpr size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr u32 operator[](size_t index) const { return formats_[index]; }
    constexpr const u32* begin() const { return formats_.data(); }
    constexpr const u32* end() const { return formats_.data() + size_; }

private:
    std::array<u32, 8> formats_{};
    size_t size_ = 0;
};

} // namespace vestrel::kernel
