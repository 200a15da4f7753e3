// Builds the tagged event record, which is the same on both routes.
#include "efi/zimg-loader/measure.h"

#include <algorithm>

#include "efi/include/tcg.h"
#include "efi/zimg-loader/console.h"

namespace vestrel::zimg {
namespace {

// Records a hash of some data in a measurement register, together with a log entry that names the
// data. The caller's enum value selects a constant description, from which a variable-length
// record is built for the firmware. A TPM is preferred, and the confidential-computing protocol is
// used only when no TPM protocol is found. That second route first has to translate the PCR number
// into its own register index.
constexpr u32 INITRD_TAGGED_EVENT_ID = 0x8f3b22ec;
constexpr u32 LOAD_OPTIONS_TAGGED_EVENT_ID = 0x8f3b22ed;

struct TaggedEventDesc {
    // Runs at compile time, so a text longer than the description field fails the build instead of
    // overrunning it.
    template <size_t Size>
    consteval TaggedEventDesc(u32 event_id, const char (&text)[Size]) : id(event_id), description_size(Size)
    {
        std::copy_n(text, Size, description);
    }

    u32 pcr = ZIMG_LOADER_PCR;
    u32 id;
    /// With the NUL.
    u32 description_size;
    char description[52] = {};
};
// Three 32-bit fields and 52 characters leave no padding.
static_assert(sizeof(TaggedEventDesc) == 64);

/// In the order of MeasuredEvent.
constexpr TaggedEventDesc tagged_events[] = {
    {INITRD_TAGGED_EVENT_ID, "Linux initrd"},
    {LOAD_OPTIONS_TAGGED_EVENT_ID, "LOADED_IMAGE::LoadOptions"},
};

// Packed, because the firmware reads the tag directly behind the event header and the text
// directly behind the tag.
struct [[gnu::packed]] TaggedEventRecord {
    EFI_TCG2_EVENT event;
    TCG_PCClientTaggedEvent tag;
    char description[];
};
// 18 bytes of event and 8 of tag; the flexible array adds nothing.
static_assert(sizeof(TaggedEventRecord) == 26);

template <class Protocol>
Result<> extend(Protocol& protocol, u32 register_index, Bytes data, const TaggedEventDesc& event)
{
    // Covers the whole record with its text: "Linux initrd" takes 13 bytes with its NUL, giving 26
    // + 13 = 39.
    const u32 size = sizeof(TaggedEventRecord) + event.description_size;
    const auto record = TRY(allocate_pool<TaggedEventRecord>(EfiLoaderData, size));
    record->event = {.Size = size,
                     .Header = {.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER),
                                .HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION,
                                .PCRIndex = register_index,
                                .EventType = EV_EVENT_TAG}};
    record->tag = {.taggedEventID = event.id, .taggedEventDataSize = event.description_size};
    std::copy_n(event.description, event.description_size, record->description);
    // The firmware hashes `data` itself; the record only goes into the log. It is needed just for
    // this call and is freed on return.
    return protocol.HashLogExtendEvent(&protocol, 0, address_of(data.data()), data.size(), &record->event);
}

Result<> extend_mapped_register(EFI_CC_MEASUREMENT_PROTOCOL& protocol, Bytes data,
                                const TaggedEventDesc& event)
{
    u32 register_index = 0;
    TRY(protocol.MapPcrToMrIndex(&protocol, ZIMG_LOADER_PCR, &register_index));
    return extend(protocol, register_index, data, event);
}

} // namespace

Result<> measure_tagged_event(Bytes data, MeasuredEvent event)
{
    // The enum value is the index, so a new event needs its table entry at the same position.
    const TaggedEventDesc& description = tagged_events[std::to_underlying(event)];
    Result<> measured;
    if (const auto tpm = boot_services().locate_protocol<EFI_TCG2_PROTOCOL>())
        measured = extend(**tpm, ZIMG_LOADER_PCR, data, description);
    else if (const auto confidential = boot_services().locate_protocol<EFI_CC_MEASUREMENT_PROTOCOL>())
        measured = extend_mapped_register(**confidential, data, description);
    else
        return EFI_UNSUPPORTED;
    return or_report(measured, LEVEL_WARNING "WARNING: Failed to measure data for event %d: 0x%lx\n", event);
}

} // namespace vestrel::zimg
