// A machine with a boot disk, for the tests of the random seed and of the secret that is made from it.
#pragma once

#include "efi/include/handoff.h"
#include "tests/firmware/disk.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::test {

class SeedTest : public StubTest {
protected:
    void power_on() override
    {
        StubTest::power_on();
        stub::log_max_level = stub::LogLevel::debug;
        volume = &fake::add_boot_disk();
    }

    void publish_seed(const fake::Blob& seed)
    {
        fake::Blob table = fake::blob(bytes_of(static_cast<u32>(seed.size())));
        fake::append(table, seed);
        firmware.add_table(efi::LINUX_EFI_RANDOM_SEED_TABLE_GUID, table);
    }

    efi::RandomSeedTable* seed_table() const
    {
        return firmware.system_table.find_config_table<efi::RandomSeedTable>(
            efi::LINUX_EFI_RANDOM_SEED_TABLE_GUID);
    }

    /// Empty if there is no table.
    fake::Blob published_seed() const
    {
        return seed_table() ? fake::blob(seed_table()->seed()) : fake::Blob{};
    }

    /// What would be in a file after a power cut; empty if there is none.
    fake::Blob on_disk(std::u16string_view path) const
    {
        const fake::Node* file = volume->find(path);
        return file ? file->flushed : fake::Blob{};
    }

    fake::Volume* volume = nullptr;
};

} // namespace vestrel::test
