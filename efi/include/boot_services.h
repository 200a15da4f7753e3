// The boot services table (UEFI 2.10, section 4.4 and chapter 7), with typed protocol look-ups on top.
#pragma once

#include <utility>

#include "efi/include/device_path.h"
#include "efi/include/memory.h"
#include "efi/include/types.h"

namespace vestrel::efi {

enum class EFI_LOCATE_SEARCH_TYPE : u32 { AllHandles, ByRegisterNotify, ByProtocol };
using enum EFI_LOCATE_SEARCH_TYPE;

enum class EFI_TIMER_DELAY : u32 { TimerCancel, TimerPeriodic, TimerRelative };
using enum EFI_TIMER_DELAY;

inline constexpr u32 EVT_TIMER = 0x80000000;

struct EFI_BOOT_SERVICES;

/// The handles that a look-up found, in pool memory that goes back to the firmware with this.
class HandleBuffer {
public:
    HandleBuffer(const EFI_BOOT_SERVICES& services, EFI_HANDLE* handles, size_t count)
        : services_(&services), handles_(handles), count_(count)
    {}
    HandleBuffer(HandleBuffer&& other) noexcept
        : services_(other.services_), handles_(std::exchange(other.handles_, nullptr)), count_(other.count_)
    {}
    HandleBuffer& operator=(HandleBuffer&&) = delete;
    ~HandleBuffer();

    size_t size() const { return count_; }
    const EFI_HANDLE* begin() const { return handles_; }
    const EFI_HANDLE* end() const { return handles_ + count_; }
    EFI_HANDLE operator[](size_t index) const { return handles_[index]; }

private:
    const EFI_BOOT_SERVICES* services_;
    EFI_HANDLE* handles_;
    size_t count_;
};

struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;

    UnusedService RaiseTPL;
    UnusedService RestoreTPL;

    EFI_STATUS (*AllocatePages)(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages,
                                EFI_PHYSICAL_ADDRESS* address);
    EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS address, size_t pages);
    EFI_STATUS (*GetMemoryMap)(size_t* size, EFI_MEMORY_DESCRIPTOR* map, size_t* key, size_t* descriptor_size,
                               u32* descriptor_version);
    EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE type, size_t size, void** buffer);
    EFI_STATUS (*FreePool)(void* buffer);

    EFI_STATUS (*CreateEvent)(u32 type, EFI_TPL level, void (*notify)(EFI_EVENT, void*), void* context,
                              EFI_EVENT* event);
    EFI_STATUS (*SetTimer)(EFI_EVENT event, EFI_TIMER_DELAY type, u64 time_100ns);
    EFI_STATUS (*WaitForEvent)(size_t count, EFI_EVENT* events, size_t* index);
    UnusedService SignalEvent;
    EFI_STATUS (*CloseEvent)(EFI_EVENT event);
    UnusedService CheckEvent;

    UnusedService InstallProtocolInterface;
    UnusedService ReinstallProtocolInterface;
    UnusedService UninstallProtocolInterface;
    EFI_STATUS (*HandleProtocol)(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
    UnusedService Reserved;
    UnusedService RegisterProtocolNotify;
    UnusedService LocateHandle;
    EFI_STATUS (*LocateDevicePath)(const EFI_GUID* protocol, const EFI_DEVICE_PATH** path,
                                   EFI_HANDLE* device);
    EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID* guid, void* table);

    EFI_STATUS (*LoadImage)(BOOLEAN boot_policy, EFI_HANDLE parent, const EFI_DEVICE_PATH* path,
                            const void* source, size_t source_size, EFI_HANDLE* image);
    EFI_STATUS (*StartImage)(EFI_HANDLE image, size_t* exit_data_size, char16_t** exit_data);
    UnusedService Exit;
    EFI_STATUS (*UnloadImage)(EFI_HANDLE image);
    EFI_STATUS (*ExitBootServices)(EFI_HANDLE image, size_t map_key);

    EFI_STATUS (*GetNextMonotonicCount)(u64* count);
    EFI_STATUS (*Stall)(size_t microseconds);
    UnusedService SetWatchdogTimer;

    EFI_STATUS (*ConnectController)(EFI_HANDLE controller, EFI_HANDLE* drivers,
                                    const EFI_DEVICE_PATH* remaining, BOOLEAN recursive);
    EFI_STATUS (*DisconnectController)(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);

    UnusedService OpenProtocol;
    UnusedService CloseProtocol;
    UnusedService OpenProtocolInformation;

    UnusedService ProtocolsPerHandle;
    EFI_STATUS (*LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE how, const EFI_GUID* protocol, void* search_key,
                                     size_t* count, EFI_HANDLE** handles);
    EFI_STATUS (*LocateProtocol)(const EFI_GUID* protocol, void* registration, void** interface);
    /// These two take pairs of a GUID's address and an interface, and then a null pointer.
    EFI_STATUS (*InstallMultipleProtocolInterfaces)(EFI_HANDLE* handle, ...);
    EFI_STATUS (*UninstallMultipleProtocolInterfaces)(EFI_HANDLE handle, ...);

    EFI_STATUS (*CalculateCrc32)(const void* data, size_t size, u32* crc);
    void (*CopyMem)(void* target, const void* source, size_t size);
    void (*SetMem)(void* target, size_t size, u8 value);
    UnusedService CreateEventEx;

    /// Every handle that carries a protocol.
    template <class Protocol>
    Result<HandleBuffer> locate_handle_buffer() const
    {
        size_t count = 0;
        EFI_HANDLE* handles = nullptr;
        TRY(LocateHandleBuffer(ByProtocol, &Protocol::guid, nullptr, &count, &handles));
        return HandleBuffer{*this, handles, count};
    }

    /// The first instance of a protocol, on whichever handle.
    template <class Protocol>
    Result<Protocol*> locate_protocol() const
    {
        void* interface = nullptr;
        TRY(LocateProtocol(&Protocol::guid, nullptr, &interface));
        return static_cast<Protocol*>(interface);
    }

    template <class Protocol>
    Result<Protocol*> handle_protocol(EFI_HANDLE handle) const
    {
        void* interface = nullptr;
        TRY(HandleProtocol(handle, &Protocol::guid, &interface));
        return static_cast<Protocol*>(interface);
    }

    /// The device nearest to the end of `path` that offers a protocol. `path` moves on to what is left.
    template <class Protocol>
    Result<EFI_HANDLE> locate_device_path(const EFI_DEVICE_PATH*& path) const
    {
        EFI_HANDLE device = nullptr;
        TRY(LocateDevicePath(&Protocol::guid, &path, &device));
        return device;
    }
};
static_assert(sizeof(EFI_BOOT_SERVICES) == 376);
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 152 &&
              offsetof(EFI_BOOT_SERVICES, ExitBootServices) == 232 &&
              offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 320);

inline HandleBuffer::~HandleBuffer()
{
    if (handles_)
        services_->FreePool(handles_);
}

} // namespace vestrel::efi
