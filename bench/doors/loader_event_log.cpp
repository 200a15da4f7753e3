// The copy of the firmware's measurement log, whose last entry has to be sized digest by digest.

#include "bench/doors/growth.h"
#include "bench/doors/loader_machine.h"
#include "efi/include/handoff.h"
#include "efi/zimg-loader/event_log.h"
#include "tests/efi/zimg-loader/logs.h"

namespace vestrel::zimg::test {
namespace {

/// A Spec ID event that lists `count` algorithms with empty digests, and an entry that names them in the
/// reverse order: a walk along the list would go nearly its whole length for every digest. Beyond 65,536
/// the ids repeat, as a list may have them.
EventLog reversed_digests(size_t count)
{
    Blob list;
    Blob digests;
    for (size_t id = 0; id < count; ++id) {
        append(list, joined({blob(bytes_of(static_cast<u16>(id))), blob(bytes_of(u16{0}))}));
        append(digests, blob(bytes_of(static_cast<u16>(count - 1 - id))));
    }
    const Blob spec_data = joined({blob("Spec ID Event03"), from_hex("00 00000000 00020002"),
                                   blob(bytes_of(static_cast<u32>(count))), list, Blob(1)});
    const Blob spec_id = joined({from_hex("00000000 03000000"), Blob(20), with_size(spec_data)});
    const Blob entry = joined({from_hex("07000000 0d000000"), blob(bytes_of(static_cast<u32>(count))),
                               digests, with_size(blob("last"))});
    return log_of({spec_id, entry});
}

const bool added = bench::add_door({.name = "TPM event log copy",
                                    .shape = "every algorithm's digest in reverse order",
                                    .unit = "algs",
                                    .small = 262144,
                                    .large = 1048576,
                                    .prepare = [](size_t n) {
                                        auto machine = new_machine();
                                        EventLog log = reversed_digests(n);
                                        const size_t size = log.bytes.size();
                                        machine->firmware.add<Tpm>().event_logs = {{2, std::move(log)}};
                                        return [machine, size] {
                                            retrieve_tpm_event_log();
                                            // Only a last entry that was understood is copied whole.
                                            const auto* table = find_config_table<TpmEventLogTable>(
                                                LINUX_EFI_TPM_EVENT_LOG_GUID);
                                            if (!table || table->size != size)
                                                give_up("TPM event log copy: the log was cut short");
                                        };
                                    }});

} // namespace
} // namespace vestrel::zimg::test
