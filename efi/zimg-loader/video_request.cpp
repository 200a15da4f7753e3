// The items of "video=efifb:": mode=N, WIDTHxHEIGHT[-rgb|-bgr|-DEPTH], auto and list.
#include "efi/zimg-loader/video_request.h"

#include "efi/zimg-loader/text.h"

namespace vestrel::zimg {
namespace {

using Kind = VideoModeRequest::Kind;

std::optional<VideoModeRequest> parse_mode_number(std::string_view text)
{
    u32 base = text.starts_with('0') ? 8 : 10;
    if (text.size() > 2 && take_prefix(text, "0x"))
        base = 16;
    const u32 number = take_number(text, base);
    if (!text.empty())
        return std::nullopt;
    return VideoModeRequest{.kind = Kind::mode_number, .mode_number = number};
}

std::optional<VideoModeRequest> parse_resolution(std::string_view text)
{
    VideoModeRequest request{.kind = Kind::resolution, .width = take_number(text)};
    if (!take_prefix(text, "x") || !starts_with_digit(text))
        return std::nullopt;
    request.height = take_number(text);

    if (take_prefix(text, "-")) {
        if (take_prefix(text, "rgb"))
            request.format = efi::PixelRedGreenBlueReserved8BitPerColor;
        else if (take_prefix(text, "bgr"))
            request.format = efi::PixelBlueGreenRedReserved8BitPerColor;
        else if (starts_with_digit(text))
            request.depth = static_cast<u8>(take_number(text));
        else
            return std::nullopt;
    }
    return text.empty() ? std::optional{request} : std::nullopt;
}

std::optional<VideoModeRequest> parse_item(std::string_view item)
{
    if (take_prefix(item, "mode="))
        return parse_mode_number(item);
    if (starts_with_digit(item))
        return parse_resolution(item);
    if (item == "auto")
        return VideoModeRequest{.kind = Kind::automatic};
    if (item == "list")
        return VideoModeRequest{.kind = Kind::list};
    return std::nullopt;
}

} // namespace

void parse_efifb_options(std::string_view list, VideoModeRequest& request)
{
    while (!list.empty())
        request = parse_item(take_list_item(list)).value_or(request);
}

} // namespace vestrel::zimg
