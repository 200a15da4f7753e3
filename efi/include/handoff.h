// What the stub hands to the loader and the loader to the kernel. The kernel reads these records, so
// their layouts are fixed.
#pragma once

#include "base/bytes.h"
#include "efi/include/device_path.h"
#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr EFI_GUID LINUX_EFI_INITRD_MEDIA_GUID = "5568e427-68fc-4f3d-ac74-ca555231cc68"_guid;
inline constexpr EFI_GUID LINUX_EFI_RANDOM_SEED_TABLE_GUID = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b"_guid;
inline constexpr EFI_GUID LINUX_EFI_SCREEN_INFO_TABLE_GUID = "e03fc20a-85dc-406e-b90e-4ab502371d95"_guid;
inline constexpr EFI_GUID LINUX_EFI_TPM_EVENT_LOG_GUID = "b7799cb0-eca2-4943-9667-1fae07b747fa"_guid;
inline constexpr EFI_GUID LINUX_EFI_MEMRESERVE_TABLE_GUID = "888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2"_guid;
inline constexpr EFI_GUID LINUX_EFI_BOOT_MEMMAP_GUID = "800f683f-d08b-423a-a293-965c3c6fe2b4"_guid;

struct [[gnu::packed]] InitrdMediaPath {
    VENDOR_DEVICE_PATH vendor;
    EFI_DEVICE_PATH end;

    constexpr const EFI_DEVICE_PATH* path() const { return &vendor.Header; }
};
static_assert(sizeof(InitrdMediaPath) == 24);

/// The device path of the handle that offers the initrd through LoadFile2.
inline constexpr InitrdMediaPath LINUX_INITRD_MEDIA{
    .vendor = {{MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, sizeof(VENDOR_DEVICE_PATH)}, LINUX_EFI_INITRD_MEDIA_GUID},
    .end = device_path_end_node,
};

struct InitrdTable {
    EFI_PHYSICAL_ADDRESS base;
    u64 size;
};
static_assert(sizeof(InitrdTable) == 16);

struct RandomSeedTable {
    u32 size;
    u8 bytes[];

    MutableBytes seed() { return {bytes, size}; }
    Bytes seed() const { return {bytes, size}; }
};
static_assert(sizeof(RandomSeedTable) == 4 && offsetof(RandomSeedTable, bytes) == 4);

struct TpmEventLogTable {
    u32 size;
    /// How much of the firmware's final-events table is in this log as well.
    u32 final_events_preboot_size;
    /// The log's EFI_TCG2_EVENT_LOG_FORMAT.
    u8 version;
    u8 log[];
};
static_assert(sizeof(TpmEventLogTable) == 12 && offsetof(TpmEventLogTable, log) == 9);

/// The head of a list of memory reservations, which the loader leaves empty for the kernel to fill.
struct MemReserveHead {
    i32 size;
    i32 count;
    EFI_PHYSICAL_ADDRESS next;
};
static_assert(sizeof(MemReserveHead) == 16);

struct BootMemoryMap {
    size_t map_size;
    size_t desc_size;
    u32 desc_ver;
    size_t map_key;
    size_t buff_size;
    /// EFI_MEMORY_DESCRIPTORs, desc_size bytes apart.
    u8 descriptors[];
};
static_assert(sizeof(BootMemoryMap) == 0x28 && offsetof(BootMemoryMap, map_key) == 0x18 &&
              offsetof(BootMemoryMap, descriptors) == 0x28);

inline constexpr u8 VIDEO_TYPE_EFI = 0x70;
inline constexpr u32 screen_capability_always_set = 0x1;
inline constexpr u32 screen_capability_high_base = 0x2;

/// The firmware's linear framebuffer. The unnamed bytes serve other kinds of display, and stay zero.
struct [[gnu::packed]] screen_info {
    u8 unused_0[0x0f];
    u8 orig_video_isVGA;
    u8 unused_1[2];
    u16 lfb_width;
    u16 lfb_height;
    u16 lfb_depth;
    u32 lfb_base;
    u32 lfb_size;
    u8 unused_2[4];
    u16 lfb_linelength;
    u8 red_size;
    u8 red_pos;
    u8 green_size;
    u8 green_pos;
    u8 blue_size;
    u8 blue_pos;
    u8 rsvd_size;
    u8 rsvd_pos;
    u8 unused_3[4];
    u16 pages;
    u8 unused_4[2];
    u32 capabilities;
    u32 ext_lfb_base;
    u8 unused_5[2];
};
static_assert(sizeof(screen_info) == 64 && offsetof(screen_info, lfb_width) == 0x12 &&
              offsetof(screen_info, lfb_linelength) == 0x24 && offsetof(screen_info, pages) == 0x32 &&
              offsetof(screen_info, capabilities) == 0x36);
using ScreenInfoTable = screen_info;

} // namespace vestrel::efi
