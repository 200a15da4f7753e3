// Measurements, the copy of the event log, and the seed table.
#include "efi/zimg-loader/event_log.h"
#include "efi/zimg-loader/random.h"
#include "tests/efi/zimg-loader/fixture.h"
#include "tests/efi/zimg-loader/logs.h"
#include "tests/firmware/platform.h"

namespace vestrel::zimg::test {
namespace {

using Measuring = LoaderTest;

// What measuring the command line and then the initrd should leave behind. The bytes to be hashed
// come first and the event describing them second. The four bytes after each tag are the length of
// the description with its NUL: 25 characters and one NUL make 26, or 0x1a, and "Linux initrd"
// makes 13, or 0x0d.
std::vector<Measurement> both_events(u32 index)
{
    // The command line is hashed as UTF-16 with its NUL, so "a\nb" comes to 8 bytes.
    return {{index, 6, utf16_blob(u"a\nb"),
             joined({from_hex("ed223b8f 1a000000"), blob("LOADED_IMAGE::LoadOptions"), Blob(1)})},
            {index, 6, blob("disk"), joined({from_hex("ec223b8f 0d000000"), blob("Linux initrd"), Blob(1)})}};
}

TEST_F(Measuring, UsesTheTpmOrElseTheConfidentialRegisters)
{
    // The confidential registers are there in both rounds, so the first shows that a TPM takes
    // precedence and that nothing is measured twice.
    for (const bool has_tpm : {true, false}) {
        start_afresh();
        const CcRegisters& registers = firmware.add<CcRegisters>();
        const Tpm* tpm = has_tpm ? &firmware.add<Tpm>() : nullptr;
        firmware.add<OfferedInitrd>(blob("disk"));
        ASSERT_EQ(boot(u"a\nb"), entered_kernel);

        if (tpm) {
            EXPECT_EQ(tpm->measurements, both_events(9));
            EXPECT_THAT(registers.measurements, IsEmpty());
        } else {
            // The same events are expected here, but under the register number that index 9 maps
            // to.
            EXPECT_EQ(registers.measurements, both_events(CcRegisters::first_register + 9));
        }
    }
}

TEST_F(Measuring, AFailureIsOnlyAWarning)
{
    firmware.add<CcRegisters>();
    firmware.add<OfferedInitrd>(blob("disk"));
    // Only the first mapping fails, so the first event stops there with EFI_UNSUPPORTED (3). The
    // second gets past its mapping and fails at the extend with EFI_VOLUME_FULL (0xb), which
    // covers both places where measuring can fail.
    firmware.calls.fail("Cc.MapPcrToMrIndex", EFI_UNSUPPORTED, 1);
    firmware.calls.fail("Cc.HashLogExtendEvent", EFI_VOLUME_FULL);
    ASSERT_EQ(boot(u"a"), entered_kernel);
    EXPECT_EQ(rig->initrd(), blob("disk"));
    EXPECT_EQ(console(), lines({"WARNING: Failed to measure data for event 1: 0x8000000000000003",
                                "WARNING: Failed to measure data for event 0: 0x800000000000000b"}));
}

class LogCopy : public LoaderTest {
protected:
    // The table as bytes: two 32-bit sizes and the version take 9 bytes, so the log starts at
    // offset 9, and three zero bytes follow it. An empty log therefore still makes a table of 12
    // bytes.
    static Blob expected_table(u8 version, const Blob& log, u32 final_events_size = 0)
    {
        return joined({blob(bytes_of(static_cast<u32>(log.size()))), blob(bytes_of(final_events_size)),
                       Blob{version}, log, Blob(3)});
    }

    std::optional<Blob> copy() const { return table(LINUX_EFI_TPM_EVENT_LOG_GUID); }

    // This entry takes 80 bytes: 12 up to the digests, 2 + 32 and 2 + 20 for the digests with
    // their algorithm ids, 4 for the data size and 8 of data. The sizes and offsets in the tests
    // below depend on that.
    const Blob entry = agile_entry("12345678");
    const EventLog agile_log = log_of({spec_id_entry(), agile_entry("first"), entry});
    const EventLog sha1_log = log_of({sha1_entry("first"), sha1_entry("last")});
};

TEST_F(LogCopy, PrefersTheCryptoAgileLogAndCountsFinalEvents)
{
    firmware.add<Tpm>().event_logs = {{1, sha1_log}, {2, agile_log}};
    // The table holds three entries but announces two, so 2 * 80 = 160 bytes count.
    firmware.add_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID,
                       final_events_table(2, joined({entry, entry, entry})));
    retrieve_tpm_event_log();
    EXPECT_EQ(copy(), expected_table(2, agile_log.bytes, 160));
    // The kernel reads the table after boot services have ended, so it must not lie in memory that
    // is reclaimed at that point.
    EXPECT_EQ(pool_block(find_config_table(LINUX_EFI_TPM_EVENT_LOG_GUID)).type, EfiACPIReclaimMemory);
}

TEST_F(LogCopy, FallsBackToTheSha1Log)
{
    firmware.add<Tpm>().event_logs = {{1, sha1_log}};
    firmware.add_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, final_events_table(1, entry));
    retrieve_tpm_event_log();
    // The final events size stays 0 although a table of final events is installed: it is counted
    // only for a crypto-agile log.
    EXPECT_EQ(copy(), expected_table(1, sha1_log.bytes));
}

TEST_F(LogCopy, FallsBackToTheSha1LogWhenTheOtherLiesNowhere)
{
    // A log without bytes is reported at address 0.
    firmware.add<Tpm>().event_logs = {{1, sha1_log}, {2, {}}};
    retrieve_tpm_event_log();
    EXPECT_EQ(copy(), expected_table(1, sha1_log.bytes));
}

TEST_F(LogCopy, TakesAConfidentialGuestsLogAndStopsAtABlankFinalEvent)
{
    firmware.add<CcRegisters>().event_logs = {{2, agile_log}};
    // Three entries are announced, but the second is 80 zero bytes. Counting ends there, so the
    // third is left out and the size is 80.
    firmware.add_table(EFI_CC_FINAL_EVENTS_TABLE_GUID,
                       final_events_table(3, joined({entry, Blob(80), entry})));
    retrieve_tpm_event_log();
    EXPECT_EQ(copy(), expected_table(2, agile_log.bytes, 80));
}

TEST_F(LogCopy, AnEmptyLogStillGetsItsTable)
{
    // The log has 64 bytes of memory but no last entry, and so nothing to copy.
    firmware.add<Tpm>().event_logs = {{2, {.bytes = Blob(64)}}};
    retrieve_tpm_event_log();
    EXPECT_EQ(copy(), expected_table(2, {}));
}

// The size of a log is known only by parsing its last entry, and that needs the algorithm list in
// the first one. Damage to either leaves the end unknown, so the copy stops where the last entry
// begins.
TEST_F(LogCopy, EndsBeforeALastEntryThatCannotBeUnderstood)
{
    const size_t last = *agile_log.last_entry;
    // Each change is an offset into the log and the byte to put there. In the first entry the type
    // is at 4, the digest at 8 to 27, the signature at 32 to 47 and the number of algorithms at
    // 56. In the last entry the type is at 4, the digest count at 8, the second algorithm id at 12
    // + 34 = 46 and the data size at 68. The case without algorithms clears both counts, so that
    // they still agree.
    const struct {
        const char* what;
        std::vector<std::pair<size_t, u8>> changes;
    } cases[] = {
        {"first entry's PCR", {{0, 1}}},
        {"first entry's type", {{4, 4}}},
        {"first entry's digest", {{27, 1}}},
        {"signature's NUL", {{47, '0'}}},
        {"no algorithms", {{56, 0}, {last + 8, 0}}},
        {"digest count", {{last + 8, 1}}},
        {"unknown algorithm", {{last + 46, 5}}},
        {"neither type nor data", {{last + 4, 0}, {last + 68, 0}}},
    };
    for (const auto& damage : cases) {
        start_afresh();
        EventLog log = agile_log;
        for (const auto& [offset, value] : damage.changes)
            log.bytes[offset] = value;
        firmware.add<Tpm>().event_logs = {{2, log}};
        retrieve_tpm_event_log();
        // Cut after the damage is done: the copy keeps a damaged first entry as it is.
        log.bytes.resize(last);
        EXPECT_EQ(copy(), expected_table(2, log.bytes)) << damage.what;
    }
}

TEST_F(LogCopy, SizesEachDigestByTheFirstPlaceThatListsItsAlgorithm)
{
    using Digests = std::vector<std::pair<u16, u16>>;
    // Builds a first entry that lists the given algorithm ids and digest sizes, in that order and
    // with duplicates kept. The zero byte at the end is the size of the vendor data.
    const auto spec_id = [](const Digests& listed) {
        Blob data = joined({blob("Spec ID Event03"), from_hex("00 00000000 00020002"),
                            blob(bytes_of(static_cast<u32>(listed.size())))});
        for (const auto& [id, size] : listed)
            append(data, joined({blob(bytes_of(id)), blob(bytes_of(size))}));
        data.push_back(0);
        return joined({from_hex("00000000 03000000"), Blob(20), with_size(data)});
    };
    // Builds an entry whose digests have the given lengths, whether or not these agree with the
    // list in the first entry.
    const auto entry_naming = [](const Digests& digests) {
        Blob bytes =
            joined({from_hex("07000000 0d000000"), blob(bytes_of(static_cast<u32>(digests.size())))});
        for (const auto& [id, size] : digests)
            append(bytes, joined({blob(bytes_of(id)), pattern(size, static_cast<u8>(id))}));
        return joined({bytes, with_size(blob("last"))});
    };
    // Algorithm 0xb is listed twice, and the first size, 32, has to win. In the first case below
    // the digests then end at 12 + 34 + 22 + 34 + 50 = 152, where the data size is. With 48 for
    // 0xb the parser would look at 184 instead.
    const Digests listed{{0xb, 32}, {4, 20}, {0xb, 48}, {0xc, 48}};
    // Each case has four digests, as many as the list, so that a wrong count is never the reason
    // for a refusal. The ids 3, 5 and 0xd fall before, between and after the listed ones, which
    // are the places where a search of a sorted index can miss.
    const struct {
        const char* what;
        Digests digests;
        bool understood;
    } cases[] = {
        {"in the list's order", {{0xb, 32}, {4, 20}, {0xb, 32}, {0xc, 48}}, true},
        {"in reverse order", {{0xc, 48}, {0xb, 32}, {4, 20}, {0xb, 32}}, true},
        // Last, so that a size taken from a neighbour in the list shows in where the entry ends.
        {"below every listed id", {{0xb, 32}, {4, 20}, {0xb, 32}, {3, 0}}, false},
        {"between listed ids", {{0xb, 32}, {4, 20}, {0xb, 32}, {5, 0}}, false},
        {"above every listed id", {{0xb, 32}, {4, 20}, {0xb, 32}, {0xd, 0}}, false},
    };
    for (const auto& shape : cases) {
        start_afresh();
        const EventLog log = log_of({spec_id(listed), entry_naming(shape.digests)});
        firmware.add<Tpm>().event_logs = {{2, log}};
        retrieve_tpm_event_log();
        const Blob copied =
            shape.understood ? log.bytes : Blob(log.bytes.begin(), log.bytes.begin() + *log.last_entry);
        EXPECT_EQ(copy(), expected_table(2, copied)) << shape.what;
    }

    // The index of the list is memory of its own, taken after the map that bounds the log and before
    // the table.
    for (const size_t allocation : {2, 3}) {
        start_afresh();
        firmware.add<Tpm>().event_logs = {{2, agile_log}};
        firmware.calls.fail("AllocatePool", EFI_OUT_OF_RESOURCES, allocation);
        retrieve_tpm_event_log();
        EXPECT_EQ(copy(), std::nullopt) << allocation;
        EXPECT_EQ(console(), lines({"ERROR: Unable to allocate memory for event log"})) << allocation;
        // Whatever was allocated before the failure has to be given back, the map in both rounds
        // and the index in the second.
        EXPECT_THAT(firmware.memory.pool(), IsEmpty()) << allocation;
    }
}

TEST_F(LogCopy, NeverReadsBeyondTheMemoryThatHoldsTheLog)
{
    // The copy lacks the last byte of the log, so the last entry, at its true place, ends one byte
    // too far. The other two addresses lie just before the log and 0x1000 bytes past its start.
    // All three are refused with the message for a failed allocation, and no table is installed.
    const FencedCopy log{firmware, Bytes{agile_log.bytes}.first(agile_log.bytes.size() - 1), 0x5000'0000};
    for (const u64 last_entry : {log.address + *agile_log.last_entry, log.address - 1, u64{0x5000'1000}})
        install_tpm_event_log_table({.version = 2, .first_entry = log.address, .last_entry = last_entry});

    constexpr std::string_view message = "ERROR: Unable to allocate memory for event log";
    EXPECT_EQ(console(), lines({message, message, message}));
    EXPECT_EQ(copy(), std::nullopt);
}

class Seed : public LoaderTest {
protected:
    static constexpr std::string_view no_seed =
        "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable";
    // Carries its own prefix and ends without a line break, so it is appended to what lines()
    // returns.
    static constexpr char retaining[] = "EFI stub: WARNING: Retaining bootloader-supplied seed only";

    void add_variable() { firmware.variables.set(LINUX_EFI_RANDOM_SEED_TABLE_GUID, u"RandomSeed", variable); }
    void add_earlier_table(const Blob& seed)
    {
        firmware.add_table(LINUX_EFI_RANDOM_SEED_TABLE_GUID, with_size(seed));
    }
    bool has_variable() const
    {
        return firmware.variables.find(LINUX_EFI_RANDOM_SEED_TABLE_GUID, u"RandomSeed");
    }

    // Reads back whichever table is installed afterwards and ignores the status, so that a failed
    // merge shows up as the earlier seed. Without a table the result is empty.
    static Blob merged_seed()
    {
        std::ignore = install_random_seed_table();
        const auto* seed = find_config_table<RandomSeedTable>(LINUX_EFI_RANDOM_SEED_TABLE_GUID);
        return seed ? blob(seed->seed()) : Blob{};
    }

    // The three patterns differ, so a merged seed shows which sources went into it and in what
    // order.
    const Blob generated = pattern(32, 1);
    const Blob variable = pattern(16, 100);
    const Blob earlier = pattern(32, 200);
};

TEST_F(Seed, MergesAllSourcesAndDestroysThem)
{
    firmware.add<Rng>().has_raw_algorithm = false;
    add_variable();
    add_earlier_table(earlier);
    EXPECT_EQ(merged_seed(), joined({generated, variable, earlier}));
    EXPECT_FALSE(has_variable());
    // An old seed must be wiped before its memory is freed, or it could be found there later.
    EXPECT_FALSE(firmware.memory.freed_memory_held(earlier));
    ASSERT_EQ(firmware.memory.pool().size(), 1);
    EXPECT_EQ(firmware.memory.pool().begin()->second.type, EfiACPIReclaimMemory);
}

TEST_F(Seed, AnEarlierTableCountsUpTo512Bytes)
{
    add_variable();
    add_earlier_table(pattern(512));
    EXPECT_EQ(merged_seed(), joined({variable, pattern(512)}));

    start_afresh();
    add_variable();
    add_earlier_table(pattern(513));
    // Fetched before the merge, because the new table takes the place of this one. The old bytes
    // must still be intact: a table over the limit is neither merged nor wiped.
    const auto* oversized = find_config_table<RandomSeedTable>(LINUX_EFI_RANDOM_SEED_TABLE_GUID);
    EXPECT_EQ(merged_seed(), variable);
    EXPECT_EQ(blob(oversized->seed()), pattern(513));
}

TEST_F(Seed, AVariableThatCannotBeDeletedIsNotUsed)
{
    firmware.add<Rng>();
    add_variable();
    firmware.calls.fail("SetVariable", EFI_WRITE_PROTECTED);
    EXPECT_EQ(merged_seed(), generated);
    // Room for the variable's 16 bytes was set aside before its deletion failed. The size says 32,
    // and the unused room has to be zero rather than hold the variable's bytes.
    EXPECT_EQ(table(LINUX_EFI_RANDOM_SEED_TABLE_GUID), joined({with_size(generated), Blob(16)}));
}

TEST_F(Seed, TheEarlierTableStaysWhenNothingCanBeAdded)
{
    // With no other source there is nothing to merge, which is no reason for a warning.
    add_earlier_table(earlier);
    EXPECT_EQ(merged_seed(), earlier);
    EXPECT_EQ(console(), "");

    const std::pair<const char*, std::string_view> cases[] = {
        {"GetRNG", no_seed},
        {"InstallConfigurationTable", no_seed},
        {"AllocatePool", "WARNING: Failed to allocate memory for RNG seed."},
    };
    for (const auto& [call, message] : cases) {
        start_afresh();
        firmware.add<Rng>();
        add_earlier_table(earlier);
        firmware.calls.fail(call);
        EXPECT_EQ(merged_seed(), earlier) << call;
        EXPECT_EQ(console(), lines({message}) + retaining);
        // When installing fails, the new table already holds the generated bytes, so it must be
        // wiped before it is freed.
        EXPECT_FALSE(firmware.memory.freed_memory_held(generated));
    }
}

} // namespace
} // namespace vestrel::zimg::test
