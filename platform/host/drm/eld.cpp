// The ELD of the High Definition Audio standard: what an audio codec needs to know out of a sink's EDID.
#include <algorithm>

#include "base/math.h"
#include "platform/host/drm/edid_blocks.h"
#include "platform/host/drm/hdmi.h"

namespace vestrel::kernel::host {

namespace {

/// The sink's name and its short audio descriptors follow.
struct EldHead {
    u8 version = 2 << 3;
    u8 reserved = 0;
    /// Of all that follows the first four bytes, in units of four.
    u8 baseline_length = 0;
    u8 reserved_too = 0;
    u8 cea_version_and_name_length = 0;
    u8 descriptor_count_and_flags = 0;
    u8 audio_delay = 0;
    u8 speakers = 0;
    std::array<u8, 8> port_id{};
    std::array<u8, 4> manufacturer_and_product{};
};
static_assert(sizeof(EldHead) == 20 && offsetof(EldHead, manufacturer_and_product) == 16);

constexpr size_t audio_descriptor_size = 3;
constexpr size_t max_audio_descriptors = 15;

Bytes monitor_name(Bytes edid)
{
    constexpr size_t first_descriptor = 54;
    constexpr size_t descriptor_size = 18;
    constexpr std::array<u8, 5> name_tag{0, 0, 0, 0xfc, 0};
    for (size_t i = 0; i < 4; ++i) {
        const Bytes descriptor = edid.subspan(first_descriptor + i * descriptor_size, descriptor_size);
        if (std::ranges::equal(descriptor.first(name_tag.size()), name_tag)) {
            const Bytes text = descriptor.subspan(name_tag.size());
            return {text.begin(), std::ranges::find(text, '\n')};
        }
    }
    return {};
}

/// Only HDMI's own vendor block says anything here.
void take_vendor_block(EldHead& head, Bytes block)
{
    constexpr std::array<u8, 3> hdmi_oui{0x03, 0x0c, 0x00};
    constexpr u8 supports_ai = 0x80;
    constexpr u8 latencies_present = 0x80;
    if (read_at<std::array<u8, 3>>(block) != hdmi_oui)
        return;

    const auto byte = [&](size_t offset) { return read_at<u8>(block, offset).value_or(0); };
    if (byte(5) & supports_ai)
        head.descriptor_count_and_flags |= 0x02;
    // All three count in steps of 2 ms. A latency of 0 is unknown, and 255 means that there is no such
    // output.
    const u8 video = byte(8);
    const u8 audio = byte(9);
    if (byte(7) & latencies_present && audio != 0 && video != 255 && video > audio)
        head.audio_delay = video - audio;
}

} // namespace

decltype(drm_connector::eld) eld_of(Bytes edid)
{
    decltype(drm_connector::eld) eld{};
    const std::vector<Bytes> extensions = cea_extensions(edid);
    if (extensions.empty())
        return eld;

    EldHead head;
    std::vector<u8> descriptors;
    for (const auto& [tag, payload] : cea_data_blocks(edid)) {
        if (tag == CeaTag::audio)
            descriptors.insert(descriptors.end(), payload.begin(),
                               payload.begin() + align_down(payload.size(), audio_descriptor_size));
        else if (tag == CeaTag::speakers && !payload.empty())
            head.speakers = payload[0];
        else if (tag == CeaTag::vendor)
            take_vendor_block(head, payload);
    }
    const size_t count = std::min(descriptors.size() / audio_descriptor_size, max_audio_descriptors);
    descriptors.resize(count * audio_descriptor_size);

    const Bytes name = monitor_name(edid);
    const u8 cea_revision = extensions.front()[1];
    head.baseline_length = div_round_up(sizeof(head) - 4 + name.size() + descriptors.size(), 4);
    head.cea_version_and_name_length = cea_revision << 5 | name.size();
    head.descriptor_count_and_flags |= count << 4;
    head.manufacturer_and_product = *read_at<std::array<u8, 4>>(edid, 8);

    write_at(eld, 0, head);
    std::ranges::copy(descriptors, std::ranges::copy(name, eld.begin() + sizeof(head)).out);
    return eld;
}

} // namespace vestrel::kernel::host
