// Volumes, files and the load-file service (UEFI 2.10, sections 13.2, 13.4 and 13.5).
#pragma once

#include "base/owner.h"
#include "efi/include/device_path.h"
#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr u64 EFI_FILE_MODE_READ = 0x1;
inline constexpr u64 EFI_FILE_MODE_WRITE = 0x2;
inline constexpr u64 EFI_FILE_MODE_CREATE = u64{1} << 63;

inline constexpr u64 EFI_FILE_READ_ONLY = 0x01;
inline constexpr u64 EFI_FILE_DIRECTORY = 0x10;

struct EFI_FILE_INFO {
    static constexpr EFI_GUID guid = "09576e92-6d3f-11d2-8e39-00a0c969723b"_guid;

    u64 Size;
    u64 FileSize;
    u64 PhysicalSize;
    EFI_TIME CreateTime;
    EFI_TIME LastAccessTime;
    EFI_TIME ModificationTime;
    u64 Attribute;
    char16_t FileName[];
};
static_assert(sizeof(EFI_FILE_INFO) == 80 && offsetof(EFI_FILE_INFO, FileName) == 80);

struct EFI_FILE_SYSTEM_INFO {
    static constexpr EFI_GUID guid = "09576e93-6d3f-11d2-8e39-00a0c969723b"_guid;

    u64 Size;
    BOOLEAN ReadOnly;
    u64 VolumeSize;
    u64 FreeSpace;
    u32 BlockSize;
    char16_t VolumeLabel[];
};
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == 36);

struct EFI_FILE_PROTOCOL {
    u64 Revision;
    EFI_STATUS (*Open)(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** opened, const char16_t* name, u64 mode,
                       u64 attributes);
    EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* self);
    UnusedService Delete;
    EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* self, size_t* size, void* buffer);
    EFI_STATUS (*Write)(EFI_FILE_PROTOCOL* self, size_t* size, const void* buffer);
    UnusedService GetPosition;
    EFI_STATUS (*SetPosition)(EFI_FILE_PROTOCOL* self, u64 position);
    EFI_STATUS (*GetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* kind, size_t* size, void* buffer);
    UnusedService SetInfo;
    EFI_STATUS (*Flush)(EFI_FILE_PROTOCOL* self);
};
static_assert(sizeof(EFI_FILE_PROTOCOL) == 88);

inline void close_file(EFI_FILE_PROTOCOL* file)
{
    file->Close(file);
}

/// An open file or directory, closed when it goes.
using File = Owner<EFI_FILE_PROTOCOL, close_file>;

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    static constexpr EFI_GUID guid = "964e5b22-6459-11d2-8e39-00a0c969723b"_guid;

    u64 Revision;
    EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root);
};

struct EFI_LOAD_FILE2_PROTOCOL {
    static constexpr EFI_GUID guid = "4006c0c1-fcb3-403e-996d-4a6c8724e06d"_guid;

    EFI_STATUS (*LoadFile)(EFI_LOAD_FILE2_PROTOCOL* self, const EFI_DEVICE_PATH* path, BOOLEAN boot_policy,
                           size_t* size, void* buffer);
};

} // namespace vestrel::efi
