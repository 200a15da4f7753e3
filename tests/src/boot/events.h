// A TPM's measurements in a form that a test can spell out.
#pragma once

#include <string>
#include <vector>

#include "efi/include/tcg.h"
#include "tests/firmware/security.h"

namespace vestrel::test {

inline fake::Measurement ipl_event(u32 pcr, fake::Blob data, std::u16string_view description)
{
    return {pcr, efi::EV_IPL, std::move(data), fake::utf16_blob(description)};
}

inline fake::Measurement tagged_event(u32 pcr, fake::Blob data, u32 id, std::u16string_view description)
{
    // The length written into the event has to be that of the encoded text, so the text is encoded
    // first.
    const fake::Blob text = fake::utf16_blob(description);
    // Two 32-bit words lead the event: the id, then the description's size in bytes, not in UTF-16
    // units.
    fake::Blob event = fake::blob(bytes_of(std::array{id, static_cast<u32>(text.size())}));
    fake::append(event, text);
    return {pcr, efi::EV_EVENT_TAG, std::move(data), event};
}

inline fake::Measurement command_line_event(std::u16string_view text)
{
    return ipl_event(12, fake::utf16_blob(text), text);
}

inline std::vector<fake::Measurement> events_in(const fake::Tpm& tpm, u32 pcr)
{
    // Works on a copy, so the TPM's own log stays whole. Erasing keeps the order of the remaining
    // events, which lets a test check it.
    auto events = tpm.measurements;
    std::erase_if(events, [=](const auto& event) { return event.index != pcr; });
    return events;
}

} // namespace vestrel::test
