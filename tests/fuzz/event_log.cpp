// Any bytes as the firmware's event log and final-events table. Both end where memory that faults begins.
#include "efi/zimg-loader/event_log.h"

#include "tests/efi/zimg-loader/logs.h"
#include "tests/efi/zimg-loader/rig.h"
#include "tests/fuzz/fuzzer.h"

namespace vestrel::fuzz {
namespace {

using namespace fake;
using namespace zimg::test;

/// Comes first in an input. The log follows, and then the entries of the final-events table.
struct Plan {
    u8 version;
    u8 final_event_count;
    le16 log_size;
    le32 last_entry_offset;
};

Blob make_input(u8 version, const EventLog& log, u8 final_event_count = 0, const Blob& final_entries = {})
{
    const Plan plan{version, final_event_count, static_cast<u16>(log.bytes.size()),
                    static_cast<u32>(*log.last_entry)};
    return joined({blob(bytes_of(plan)), log.bytes, final_entries});
}

} // namespace

std::vector<Blob> seeds()
{
    const Blob entry = agile_entry("abc");
    return {make_input(2, log_of({spec_id_entry(), entry, entry}), 2, joined({entry, entry})),
            make_input(1, log_of({sha1_entry("first"), sha1_entry("last")}))};
}

void try_input(Bytes input)
{
    const auto plan = read_at<Plan>(input);
    const auto log = plan ? slice(input, sizeof(Plan), plan->log_size) : std::nullopt;
    if (!log || log->empty())
        return;

    Firmware firmware;
    const Rig rig{firmware};
    Blob final_events =
        final_events_table(plan->final_event_count, blob(input.subspan(sizeof(Plan) + log->size())));
    final_events.resize(align_up(final_events.size(), alignof(u64)));
    const FencedCopy fenced_log{firmware, *log, 0x5000'0000};
    const FencedCopy fenced_events{firmware, final_events, 0x5800'0000};

    zimg::install_tpm_event_log_table(
        {.version = static_cast<u8>(plan->version == 1 ? 1 : 2),
         .first_entry = fenced_log.address,
         .last_entry = fenced_log.address + plan->last_entry_offset,
         .final_events = pointer_to<EFI_TCG2_FINAL_EVENTS_TABLE>(fenced_events.address)});

    if (const auto* table = zimg::find_config_table<TpmEventLogTable>(LINUX_EFI_TPM_EVENT_LOG_GUID)) {
        require(table->size <= log->size() && std::equal(table->log, table->log + table->size, log->begin()),
                "the copy is a prefix of the log");
        require(table->final_events_preboot_size < final_events.size(),
                "the final events lie in their table");
    }
    require_no_problems(firmware.violations);
}

} // namespace vestrel::fuzz
