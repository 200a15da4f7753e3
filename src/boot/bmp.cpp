// Checking and decoding a BMP file.
#include "src/boot/bmp.h"

#include <bit>

#include "base/math.h"

namespace vestrel::stub {
namespace {

constexpr u16 bmp_signature = 0x4d42; // "BM"
constexpr u32 max_pixel_bits = 1 << 26;
constexpr u8 opaque = 255;

enum class Compression : u32 { none = 0, bit_fields = 3 };

struct [[gnu::packed]] FileHeader {
    u16 signature;
    u32 file_size;
    u32 reserved;
    u32 pixel_offset;
};
static_assert(sizeof(FileHeader) == 14);

struct InfoHeader {
    u32 size;
    u32 width;
    /// Read unsigned, so the negative height of a top-down file is far too large.
    u32 height;
    u16 planes;
    u16 depth;
    Compression compression;
    u32 image_size;
    u32 resolution[2];
    u32 colours_used;
    u32 colours_important;
};
static_assert(sizeof(InfoHeader) == 40 && offsetof(InfoHeader, colours_used) == 32);

struct ColourMasks {
    u32 red;
    u32 green;
    u32 blue;
};
static_assert(sizeof(ColourMasks) == 12);

/// One component of a 16- or 32-bit pixel.
class Channel {
public:
    Channel() = default;
    explicit Channel(u32 mask) : mask_(mask)
    {
        const int bits = std::popcount(mask);
        shift_ = bits > 8 ? std::bit_width(mask) - 8 : std::countr_zero(mask);
        scale_ = bits > 8 ? 1 : 255 / (bit(bits) - 1);
    }

    u8 from(u32 value) const { return ((value & mask_) >> shift_) * scale_; }

private:
    u32 mask_ = 0;
    u32 shift_ = 0;
    u32 scale_ = 0;
};

struct Channels {
    Channel red;
    Channel green;
    Channel blue;
    std::optional<Channel> alpha;
};

bool has_palette(u16 depth)
{
    return depth == 1 || depth == 4 || depth == 8;
}

bool has_masks(u16 depth)
{
    return depth == 16 || depth == 32;
}

bool is_supported(const InfoHeader& info)
{
    if (info.size < sizeof info)
        return false;
    if (has_masks(info.depth))
        return info.compression == Compression::none || info.compression == Compression::bit_fields;
    return (has_palette(info.depth) || info.depth == 24) && info.compression == Compression::none;
}

/// Every index that a pixel can hold has to have its colour.
bool palette_fits(const InfoHeader& info, u64 room)
{
    const u64 needed = has_palette(info.depth) ? bit(info.depth) : 0;
    const u64 colours = info.colours_used != 0 ? info.colours_used : needed;
    return room == colours * sizeof(Pixel) && colours >= needed;
}

Result<Channel> make_channel(u32 mask)
{
    if (mask == 0 || mask == UINT32_MAX)
        return EFI_INVALID_PARAMETER;
    return Channel{mask};
}

Result<Channels> read_channels(const Bitmap& bitmap)
{
    if (!has_masks(bitmap.depth))
        return Channels{};

    const auto usual =
        bitmap.depth == 16 ? ColourMasks{0x7c00, 0x03e0, 0x001f} : ColourMasks{0xff0000, 0x00ff00, 0x0000ff};
    const auto masks = read_at<ColourMasks>(bitmap.header_extension).value_or(usual);
    Channels channels;
    channels.red = TRY(make_channel(masks.red));
    channels.green = TRY(make_channel(masks.green));
    channels.blue = TRY(make_channel(masks.blue));
    if (const u32 alpha = read_at<u32>(bitmap.header_extension, sizeof masks).value_or(0))
        channels.alpha = TRY(make_channel(alpha));
    return channels;
}

void paint(Pixel& pixel, Bytes blue_green_red)
{
    pixel.Blue = blue_green_red[0];
    pixel.Green = blue_green_red[1];
    pixel.Red = blue_green_red[2];
}

void blend(Pixel& pixel, const Channels& channels, u32 value)
{
    const u32 alpha = channels.alpha ? channels.alpha->from(value) : opaque;
    const auto over = [&](const Channel& channel, u8 below) {
        return (channel.from(value) * alpha + below * (opaque - alpha)) >> 8;
    };
    pixel.Red = over(channels.red, pixel.Red);
    pixel.Green = over(channels.green, pixel.Green);
    pixel.Blue = over(channels.blue, pixel.Blue);
}

void draw_row(const Bitmap& bitmap, const Channels& channels, Bytes row, std::span<Pixel> target)
{
    const u16 depth = bitmap.depth;
    for (size_t position = 0; Pixel & pixel : target) {
        const Bytes source = row.subspan(position / 8);
        if (has_palette(depth)) {
            // The leftmost pixel is in a byte's highest bits.
            const u32 index = (source[0] >> (8 - depth - position % 8)) & (bit(depth) - 1);
            paint(pixel, bitmap.palette.subspan(index * sizeof(Pixel)));
        } else if (has_masks(depth)) {
            blend(pixel, channels, depth == 16 ? *read_at<u16>(source) : *read_at<u32>(source));
        } else {
            paint(pixel, source);
        }
        position += depth;
    }
}

} // namespace

size_t Bitmap::row_size() const
{
    return div_round_up(size_t{width} * depth, 32) * sizeof(u32);
}

Result<Bitmap> bmp_parse(Bytes file)
{
    const auto header = read_at<FileHeader>(file);
    const auto info = read_at<InfoHeader>(file, sizeof(FileHeader));
    if (!info || header->signature != bmp_signature || header->file_size != file.size() ||
        header->pixel_offset > file.size())
        return EFI_INVALID_PARAMETER;
    if (!is_supported(*info))
        return EFI_UNSUPPORTED;

    const u32 max_pixels = max_pixel_bits / info->depth;
    if (info->width == 0 || info->height == 0 || u64{info->width} * info->height > max_pixels)
        return EFI_INVALID_PARAMETER;

    Bitmap bitmap{.width = info->width,
                  .height = info->height,
                  .depth = info->depth,
                  .rows = file.subspan(header->pixel_offset)};
    const u64 header_end = sizeof(FileHeader) + info->size;
    if (bitmap.rows.size() < bitmap.height * bitmap.row_size() || header->pixel_offset < header_end ||
        !palette_fits(*info, header->pixel_offset - header_end))
        return EFI_INVALID_PARAMETER;

    bitmap.header_extension = file.first(header_end).subspan(sizeof(FileHeader) + sizeof(InfoHeader));
    bitmap.palette = file.first(header->pixel_offset).subspan(header_end);
    return bitmap;
}

Result<> bmp_draw(const Bitmap& bitmap, std::span<Pixel> canvas)
{
    const Channels channels = TRY(read_channels(bitmap));
    for (size_t row = 0; row < bitmap.height; ++row) {
        draw_row(bitmap, channels, bitmap.rows.subspan(row * bitmap.row_size()),
                 canvas.subspan((bitmap.height - 1 - row) * bitmap.width, bitmap.width));
    }
    return {};
}

} // namespace vestrel::stub
