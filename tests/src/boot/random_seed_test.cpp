// The refresh of the random seed. The expected seeds were computed with Python's hashlib, over the fake
// firmware's counter, clock and RNG.
#include "src/boot/random-seed.h"
#include "tests/firmware/security.h"
#include "tests/src/boot/seed_fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;
using fake::from_hex;

constexpr auto seed_path = u"\\loader\\random-seed";

class RandomSeed : public SeedTest {
protected:
    void refresh() { refresh_random_seed(firmware.image); }
    void set_token(size_t size)
    {
        firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderSystemToken", Blob(size, 't'));
    }
    fake::Node& add_seed_file(size_t size) { return volume->add_file(seed_path, Blob(size, 'f')); }

    void add_every_source()
    {
        publish_seed(Blob(64, 'p'));
        firmware.add<fake::Rng>();
        set_token(20);
        add_seed_file(100);
    }
};

TEST_F(RandomSeed, MixesEverySourceAndLeavesNoneOfThemBehind)
{
    add_every_source();
    volume->label.assign(300, u'x');
    refresh();

    Blob file = from_hex("e01175b7d337d9dd1833d040bb370d424b95d9ba400a114c8f898d7b3ad31a3e");
    file.resize(100);
    EXPECT_EQ(on_disk(seed_path), file);
    EXPECT_EQ(published_seed(), from_hex("aac9a97dec33ff24ed419a6a7c0b9089d73dac8ac85adb27d6b73dbaba526900"));
    ASSERT_EQ(firmware.memory.pool().size(), 1) << "the earlier table is freed";
    EXPECT_EQ(firmware.memory.pool().at(seed_table()).type, EfiACPIReclaimMemory);
    for (const char source : {'p', 't', 'f'})
        EXPECT_FALSE(firmware.memory.freed_memory_held(Blob(8, source))) << source;
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(RandomSeed, AMissingOrShortFileIsMadeAnew)
{
    for (const bool has_short_file : {false, true}) {
        start_afresh();
        firmware.add<fake::Rng>();
        if (has_short_file)
            add_seed_file(31);
        refresh();
        EXPECT_EQ(on_disk(seed_path),
                  from_hex("a59a65b394aa9fec04f32a822814e86b0cd3f5aa420f1d28805fdcb1bfc5f01f"));
        EXPECT_EQ(published_seed(),
                  from_hex("17c80954256953e7a5899ee3cc2531b69ec0c25690c4fde0a4eb3a3c8e9f8e08"));
    }
}

TEST_F(RandomSeed, TokenFileAndCounterDoWithoutFirmwareEntropy)
{
    publish_seed(Blob(16, 'p'));
    set_token(32);
    add_seed_file(32);
    firmware.calls.fail("GetTime");
    refresh();
    EXPECT_EQ(published_seed(), from_hex("08000bc38dcd49ed89b73a1e7a9d4594e7609e0d5438a2fcd6794d65f711512c"));
}

TEST_F(RandomSeed, AnEarlierTableIsFirmwareEntropyEnough)
{
    publish_seed(Blob(32, 'p'));
    set_token(0);
    firmware.variables.set_secure_boot(true);
    firmware.add<fake::Rng>();
    firmware.calls.fail("GetRNG");
    firmware.calls.fail("GetNextMonotonicCount");
    refresh();
    EXPECT_EQ(published_seed(), from_hex("89109962bd9cc91ff6b0d8d9127b0bd1448616040c142d58397aee5818d29cd0"));
    EXPECT_THAT(logged(), ElementsAre("Failed to acquire RNG data, proceeding without: Device error",
                                      "System token too short, ignoring."));
}

TEST_F(RandomSeed, OnlyTheRightFeatureBitSkipsIt)
{
    const std::pair<const char*, bool> cases[] = {
        {"4000000000000000", false}, {"40000000", true}, {"bfffffffffffffff", true}};
    for (const auto& [features, runs] : cases) {
        start_afresh();
        firmware.add<fake::Rng>();
        firmware.variables.set(LOADER_VENDOR_GUID, u"LoaderFeatures", from_hex(features));
        refresh();
        EXPECT_EQ(seed_table() != nullptr, runs) << features;
    }
}

TEST_F(RandomSeed, PublishesNothingWhenItCannotBeDoneSafely)
{
    constexpr i32 debug = EFI_LIGHTGRAY;
    constexpr i32 error = EFI_LIGHTRED;
    auto& calls = firmware.calls;
    const struct {
        std::function<void()> spoil;
        const char* message = nullptr;
        i32 colour = 0;
    } cases[] = {
        {[&] { firmware.variables.set_secure_boot(true); }},
        {[&] { set_token(31); }},
        {[&] { firmware.image.DeviceHandle = nullptr; }},
        {[&] { volume->find(seed_path)->name = u"other"; }, "Failed to open random seed file: Not found",
         debug},
        {[&] { volume->read_only = true; }, "Volume is read-only, not updating random seed.", debug},
        {[&] { volume->find(seed_path)->attribute = EFI_FILE_READ_ONLY; },
         "Random seed file is read-only, not updating random seed.", debug},
        {[&] { add_seed_file(32769); }, "Random seed file is too large.", error},
        {[&] { volume->max_transfer = 31; }, "Short read on random seed file.", error},
        {[&] { calls.before("File.Write", [&] { volume->max_transfer = 31; }); },
         "Short write on random seed file.", error},
        {[&] { calls.fail("GetNextMonotonicCount"); },
         "Failed to acquire UEFI monotonic counter: Device error", error},
        {[&] { calls.fail("File.Write", EFI_WRITE_PROTECTED); },
         "Failed to write random seed file: Write protected", debug},
        {[&] { calls.fail("File.Flush", EFI_VOLUME_FULL); }, "Failed to flush random seed file: Volume full",
         error},
    };
    for (const auto& [spoil, message, colour] : cases) {
        start_afresh();
        set_token(32);
        add_seed_file(32);
        spoil();
        refresh();
        EXPECT_EQ(seed_table(), nullptr) << (message ? message : "silent");
        if (message) {
            ASSERT_THAT(logged(), ElementsAre(message));
            EXPECT_EQ(firmware.console.writes.back().attribute, colour) << message;
        } else {
            EXPECT_THAT(logged(), IsEmpty());
        }
    }
}

TEST_F(RandomSeed, WhateverFailsNoSeedIsPublishedBeforeItIsReplacedOnDisk)
{
    sweep([&] {
        add_every_source();
        Blob offered;
        firmware.calls.before("InstallConfigurationTable", [&] {
            const Blob stored = on_disk(seed_path);
            EXPECT_TRUE(std::ranges::search_n(stored, 4, 'f').empty());
            for (const auto& [address, block] : firmware.memory.pool()) {
                if (block.size == 36)
                    offered = fake::blob({block.bytes.get() + 4, 32});
            }
        });
        firmware.run([&] {
            refresh();
            return EFI_SUCCESS;
        });

        EXPECT_TRUE(published_seed() == Blob(64, 'p') || published_seed() == offered);
        EXPECT_TRUE(offered.empty() || !firmware.memory.freed_memory_held(offered));
        for (const char source : {'p', 't', 'f'})
            EXPECT_FALSE(firmware.memory.freed_memory_held(Blob(8, source))) << source;
    });
}

} // namespace
} // namespace vestrel::stub
