// The firmware tells only where the log's first and last entries start, so its end has to be parsed out.
#include "efi/zimg-loader/event_log.h"

#include <algorithm>
#include <optional>

#include "efi/include/handoff.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/memory_map.h"

namespace vestrel::zimg {
namespace {

using DigestSizes = std::span<const TCG_EfiSpecIdEventAlgorithmSize>;

/// The algorithms that the first entry of a crypto-agile log lists; none if it is no Spec ID event.
DigestSizes read_digest_sizes(Bytes log)
{
    constexpr char signature[] = "Spec ID Event03";
    const auto entry = read_at<TCG_PCR_EVENT>(log);
    const auto identity = read_at<TCG_EfiSpecIdEvent>(log, sizeof(TCG_PCR_EVENT));
    if (!identity || entry->PCRIndex != 0 || entry->EventType != EV_NO_ACTION)
        return {};
    if (std::any_of(std::begin(entry->Digest), std::end(entry->Digest), [](u8 byte) { return byte != 0; }) ||
        !std::equal(std::begin(signature), std::end(signature), identity->signature))
        return {};

    const size_t count = identity->numberOfAlgorithms;
    const auto list = slice(log, sizeof(*entry) + sizeof(*identity), count * sizeof(DigestSizes::value_type));
    return list ? DigestSizes{reinterpret_cast<DigestSizes::pointer>(list->data()), count} : DigestSizes{};
}

/// The listed algorithms, found by id in logarithmic time. Every entry names each of them once, so a walk
/// along the list per digest would cost the square of a long list. Where an id is listed twice, its first
/// place counts.
class AlgorithmIndex {
public:
    static Result<AlgorithmIndex> of(DigestSizes listed)
    {
        AlgorithmIndex index;
        index.listed_ = listed;
        if (listed.empty())
            return index;

        // Each key holds an id above its place, so the keys are distinct and sort by id, then by place.
        // A heap sort costs n log n on every input and is the smallest code that does.
        index.keys_ = TRY(allocate_pool<u64>(EfiLoaderData, listed.size() * sizeof(u64)));
        const std::span keys{index.keys_.get(), listed.size()};
        for (u32 place = 0; place < keys.size(); ++place)
            keys[place] = u64{index.id_at(place)} << 32 | place;
        std::make_heap(keys.begin(), keys.end());
        std::sort_heap(keys.begin(), keys.end());
        const auto same_id = [](u64 left, u64 right) { return left >> 32 == right >> 32; };
        index.distinct_ = std::unique(keys.begin(), keys.end(), same_id) - keys.begin();
        return index;
    }

    size_t listed() const { return listed_.size(); }

    std::optional<u16> digest_size(u16 id) const
    {
        const std::span keys{keys_.get(), distinct_};
        const auto key = std::lower_bound(keys.begin(), keys.end(), u64{id} << 32);
        if (key == keys.end() || *key >> 32 != id)
            return std::nullopt;
        return u16{listed_[static_cast<u32>(*key)].digestSize};
    }

private:
    /// By value: the list is packed.
    u16 id_at(u32 place) const { return listed_[place].algorithmId; }

    DigestSizes listed_;
    /// By id, then by place; only the first place of each id is kept.
    Pool<u64> keys_;
    size_t distinct_ = 0;
};

/// The size that the crypto-agile entry at the start of `bytes` declares; 0 if it cannot be understood.
u64 agile_entry_size(Bytes bytes, const AlgorithmIndex& algorithms)
{
    const auto header = read_at<TCG_PCR_EVENT2>(bytes);
    if (!header || algorithms.listed() == 0 || header->DigestCount != algorithms.listed())
        return 0;

    u64 offset = sizeof(*header);
    for (size_t digest = 0; digest < algorithms.listed(); ++digest) {
        const auto id = read_at<u16>(bytes, offset);
        const auto digest_size = id ? algorithms.digest_size(*id) : std::nullopt;
        if (!digest_size)
            return 0;
        offset += sizeof(*id) + *digest_size;
    }

    const auto data_size = read_at<u32>(bytes, offset);
    if (!data_size || (header->EventType == 0 && *data_size == 0))
        return 0;
    return offset + sizeof(*data_size) + *data_size;
}

u64 sha1_entry_size(Bytes bytes)
{
    const auto header = read_at<TCG_PCR_EVENT>(bytes);
    return header ? sizeof(*header) + header->EventSize : 0;
}

/// The log up to the end of its last entry, unless that lies outside the memory that holds the first.
std::optional<Bytes> delimit_log(Bytes memory, const EventLogLocation& location,
                                 const AlgorithmIndex& algorithms)
{
    if (location.last_entry == 0)
        return Bytes{};
    const u64 last_offset = location.last_entry - location.first_entry;
    if (last_offset > memory.size())
        return std::nullopt;

    const Bytes last = memory.subspan(last_offset);
    const bool is_agile = location.version == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2;
    const u64 last_size = is_agile ? agile_entry_size(last, algorithms) : sha1_entry_size(last);
    return slice(memory, 0, last_offset + last_size);
}

u32 final_events_size(const EFI_TCG2_FINAL_EVENTS_TABLE& table, const AlgorithmIndex& algorithms)
{
    const Bytes memory = memory_from(address_of(&table));
    const Bytes entries = memory.subspan(std::min(sizeof(table), memory.size()));
    u64 total = 0;
    for (u64 index = 0; index < table.NumberOfEvents; ++index) {
        const u64 size = agile_entry_size(entries.subspan(total), algorithms);
        if (size == 0 || !slice(entries, total, size))
            break;
        total += size;
    }
    return low_32_bits(total);
}

template <class Protocol>
Result<EventLogLocation> locate_log(Protocol& protocol, u8 format)
{
    EventLogLocation location{.version = format};
    BOOLEAN truncated = false;
    TRY(protocol.GetEventLog(&protocol, format, &location.first_entry, &location.last_entry, &truncated));
    if (location.first_entry == 0)
        return EFI_NOT_FOUND;
    return location;
}

template <class Protocol>
Result<EventLogLocation> locate_agile_log(Protocol& protocol, const EFI_GUID& final_events)
{
    auto location = TRY(locate_log(protocol, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2));
    location.final_events = find_config_table<EFI_TCG2_FINAL_EVENTS_TABLE>(final_events);
    return location;
}

Result<EventLogLocation> locate_any_log()
{
    if (const auto tpm = boot_services().locate_protocol<EFI_TCG2_PROTOCOL>()) {
        const auto agile = locate_agile_log(**tpm, EFI_TCG2_FINAL_EVENTS_TABLE_GUID);
        return agile ? agile : locate_log(**tpm, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2);
    }
    auto* confidential = TRY(boot_services().locate_protocol<EFI_CC_MEASUREMENT_PROTOCOL>());
    return locate_agile_log(*confidential, EFI_CC_FINAL_EVENTS_TABLE_GUID);
}

/// Whether any entry is to be sized as a crypto-agile one: not for an empty log or a SHA-1 one, unless
/// final events follow it.
bool sizes_agile_entries(const EventLogLocation& location)
{
    if (location.final_events && location.final_events->NumberOfEvents != 0)
        return true;
    return location.version == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 && location.last_entry != 0;
}

/// A log that has no end within reach is too large as well.
Result<Pool<TpmEventLogTable>> copy_log(Bytes memory, const EventLogLocation& location)
{
    const DigestSizes listed = sizes_agile_entries(location) ? read_digest_sizes(memory) : DigestSizes{};
    const auto algorithms = TRY(AlgorithmIndex::of(listed));
    const auto log = delimit_log(memory, location, algorithms);
    if (!log)
        return EFI_OUT_OF_RESOURCES;

    const size_t table_size = sizeof(TpmEventLogTable) + log->size();
    auto table = TRY(allocate_pool<TpmEventLogTable>(EfiACPIReclaimMemory, table_size));
    __builtin_memset(table.get(), 0, table_size);
    table->size = log->size();
    table->version = location.version;
    std::copy(log->begin(), log->end(), table->log);
    if (location.final_events && location.final_events->NumberOfEvents != 0)
        table->final_events_preboot_size = final_events_size(*location.final_events, algorithms);
    return table;
}

} // namespace

void install_tpm_event_log_table(const EventLogLocation& location)
{
    auto table = or_report(copy_log(memory_from(location.first_entry), location),
                           LEVEL_ERROR "ERROR: Unable to allocate memory for event log\n");
    if (table)
        std::ignore = hand_over_table(LINUX_EFI_TPM_EVENT_LOG_GUID, *std::move(table));
}

void retrieve_tpm_event_log()
{
    if (const auto location = locate_any_log())
        install_tpm_event_log_table(*location);
}

} // namespace vestrel::zimg
