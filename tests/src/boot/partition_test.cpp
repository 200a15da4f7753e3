// Finding partitions through the GUID partition table.
#include "src/boot/part-discovery.h"
#include "tests/firmware/disk.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::Blob;
using fake::Disk;
using fake::make_gpt;

constexpr EFI_PARTITION_ENTRY entry(EFI_GUID type, EFI_GUID uuid, u64 first, u64 last)
{
    return {.PartitionTypeGUID = type, .UniquePartitionGUID = uuid, .StartingLBA = first, .EndingLBA = last};
}

constexpr auto esp_type = "c12a7328-f81f-11d2-ba4b-00a0c93ec93b"_guid;
constexpr auto other_type = "11111111-0000-0000-0000-000000000000"_guid;
constexpr auto data = entry(other_type, "22222222-0000-0000-0000-000000000000"_guid, 400, 499);
constexpr auto backwards = entry(esp_type, "33333333-0000-0000-0000-000000000000"_guid, 300, 299);
constexpr auto esp = entry(esp_type, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"_guid, 400, 400);
constexpr auto esp_text = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

constexpr size_t primary_header = 512;
constexpr size_t primary_entries = 1024;

class Partitions : public StubTest {
protected:
    void power_on() override
    {
        StubTest::power_on();
        log_max_level = LogLevel::debug;
    }

    Disk& add_disk(fake::GptLayout layout = {}, u32 block_size = 512)
    {
        layout.partitions = {data, backwards, esp, esp};
        return firmware.add<Disk>(make_gpt(layout), block_size);
    }

    /// Looks for the ESP from the data partition. Anything but the right path counts as EFI_ABORTED.
    EFI_STATUS find_esp(const Disk& disk)
    {
        const EFI_HANDLE start = firmware.handles.add_device(disk.partition_path(1, data).file(u"beyond"));
        const auto path = TRY(find_device(ESP_PARTITION_TYPE_GUID, start));
        return fake::DevicePath{path.get()} == disk.partition_path(3, esp) ? EFI_SUCCESS : EFI_ABORTED;
    }

    std::string uuid_of(const fake::DevicePath& path)
    {
        const String16 text = disk_partition_uuid_string(firmware.handles.add_device(path));
        return text ? fake::narrow(text) : "none";
    }
};

TEST_F(Partitions, FindsTheFirstSoundPartitionOfAType)
{
    const Disk& disk = add_disk();
    EXPECT_EQ(find_esp(disk), EFI_SUCCESS);
    EXPECT_THAT(firmware.handles.connected, ElementsAre(disk.handle));
    EXPECT_EQ(find_esp(add_disk({.sector_size = 4096, .entry_count = 1024, .entry_size = 256}, 4096)),
              EFI_SUCCESS);

    EXPECT_EQ(find_device(data.UniquePartitionGUID, firmware.handles.add_device(disk.partition_path(1, data)))
                  .error(),
              EFI_NOT_FOUND);
    EXPECT_EQ(find_device(ESP_PARTITION_TYPE_GUID, disk.handle).error(), EFI_NOT_FOUND);
    EXPECT_THAT(logged(), ElementsAre("No hard drive device path node found."));
}

TEST_F(Partitions, AnInvalidPrimaryHeaderMeansNoTable)
{
    const std::pair<size_t, u32> cases[] = {
        {0, 0}, {8, 0x10001}, {12, 91}, {12, 513}, {24, 2}, {80, 0}, {80, 1025}, {84, 0}, {84, 192},
    };
    for (const auto& [offset, value] : cases) {
        start_afresh();
        Disk& disk = add_disk();
        write_at(disk.contents, primary_header + offset, value);
        fake::seal_gpt_header(disk.contents, 1);
        EXPECT_EQ(find_esp(disk), EFI_NOT_FOUND) << offset << " = " << value;
        EXPECT_THAT(logged(), ElementsAre("GPT header at LBA 1 is not valid: Not found"));
    }

    Disk& disk = add_disk();
    disk.contents[primary_header + 56] ^= 1;
    EXPECT_EQ(find_esp(disk), EFI_NOT_FOUND) << "checksum";
}

TEST_F(Partitions, OtherDamageLeadsToTheBackup)
{
    const auto edit_header = [](Disk& disk, size_t offset, auto value) {
        write_at(disk.contents, primary_header + offset, value);
        fake::seal_gpt_header(disk.contents, 1);
    };
    const std::pair<std::function<void(Disk&)>, const char*> cases[] = {
        {[](Disk& disk) { disk.contents[primary_entries] ^= 1; },
         "GPT partition entries CRC32 mismatch (got 0x"},
        {[&](Disk&) { firmware.calls.fail("ReadDisk", EFI_DEVICE_ERROR, 1); },
         "Failed to read GPT header at LBA 1: Device error"},
        {[&](Disk& disk) { edit_header(disk, 72, u64{5000}); },
         "Failed to read GPT partition entries at LBA 5000: "},
        {[&](Disk& disk) { edit_header(disk, 72, u64{1} << 60); },
         "Partition entry LBA 1152921504606846976 * block size 512 overflow: "},
        {[&](Disk& disk) { edit_header(disk, 84, u32{1} << 31); },
         "Failed to allocate GPT partition entries: "},
        {[&](Disk& disk) {
             edit_header(disk, 32, u64{1} << 60);
             disk.contents[primary_entries] ^= 1;
         },
         "LBA 1152921504606846976 * block size 512 overflow: "},
    };
    for (const auto& [damage, message] : cases) {
        start_afresh();
        Disk& disk = add_disk();
        damage(disk);
        EXPECT_EQ(find_esp(disk), EFI_SUCCESS) << message;
        EXPECT_THAT(logged(), Contains(StartsWith(message)));
    }

    start_afresh();
    Disk& disk = add_disk();
    disk.contents[primary_entries] ^= 1;
    disk.contents[disk.contents.size() - 513] ^= 1;
    EXPECT_EQ(find_esp(disk), EFI_NOT_FOUND);
    EXPECT_EQ(firmware.calls.count("ReadDisk"), 4) << "the last block is not tried twice";
}

TEST_F(Partitions, UnsuitableMediaAreNotRead)
{
    const std::pair<void (*)(EFI_BLOCK_IO_MEDIA&), const char*> cases[] = {
        {[](auto& media) { media.LogicalPartition = true; },
         "El Torito disk has unsuitable media (partition=yes, present=yes, lastblock=1023)."},
        {[](auto& media) { media.MediaPresent = false; },
         "El Torito disk has unsuitable media (partition=no, present=no, lastblock=1023)."},
        {[](auto& media) { media.LastBlock = 1; },
         "El Torito disk has unsuitable media (partition=no, present=yes, lastblock=1)."},
        {[](auto& media) { media.BlockSize = 256; }, "Unexpected El Torito block size 256, skipping."},
        {[](auto& media) { media.BlockSize = 8192; }, "Unexpected El Torito block size 8192, skipping."},
    };
    for (const auto& [spoil, message] : cases) {
        start_afresh();
        Disk& disk = add_disk();
        spoil(disk.media);
        EXPECT_EQ(find_esp(disk), EFI_NOT_FOUND);
        EXPECT_EQ(uuid_of(disk.path.cdrom(400)), "none");
        EXPECT_THAT(logged(), ElementsAre(message));
        EXPECT_EQ(firmware.calls.count("ReadDisk"), 0);
    }
}

TEST_F(Partitions, TheUuidComesFromTheFirstGptNode)
{
    Blob mbr_node(38);
    mbr_node[37] = 1;
    const auto mbr = fake::DevicePath{}.node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, mbr_node);
    EXPECT_EQ(uuid_of(mbr), "none");
    EXPECT_EQ(
        uuid_of(mbr.partition(1, 0, 0, esp.UniquePartitionGUID).partition(2, 0, 0, data.UniquePartitionGUID)),
        esp_text);
    EXPECT_EQ(uuid_of(fake::DevicePath{}.node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)), "none");
    EXPECT_FALSE(disk_partition_uuid_string(nullptr));
}

TEST_F(Partitions, AnElToritoImageIsTracedToItsEsp)
{
    Disk& disk = add_disk({}, 2048);
    EXPECT_EQ(uuid_of(disk.path.cdrom(100)), esp_text);
    EXPECT_EQ(uuid_of(add_disk({.sector_size = 4096}, 2048).path.cdrom(800)), esp_text);
    disk.contents[primary_header + 56] ^= 1;
    EXPECT_EQ(uuid_of(disk.path.cdrom(100)), esp_text) << "from the backup";

    const auto refusal = [&](u64 start) {
        EXPECT_EQ(uuid_of(disk.path.cdrom(start)), "none");
        return logged().back();
    };
    EXPECT_EQ(refusal(101), "No ESP partition matches El Torito start offset 206848 (block size 2048).");
    EXPECT_EQ(refusal((u64{1} << 53) + 100), "El Torito start offset overflow.");
    disk.contents[disk.contents.size() - 512] ^= 1;
    EXPECT_EQ(refusal(100), "No valid GPT found on El Torito disk at any sector size.");
}

TEST_F(Partitions, WhateverFailsAnElToritoUuidIsRightOrAbsent)
{
    sweep([&] {
        const EFI_HANDLE device = firmware.handles.add_device(add_disk({}, 2048).path.cdrom(100));
        firmware.run([&] {
            const String16 text = disk_partition_uuid_string(device);
            EXPECT_TRUE(!text || fake::narrow(text) == esp_text);
            return EFI_SUCCESS;
        });
    });
}

} // namespace
} // namespace vestrel::stub
