// A fake firmware with the stub pointed at it and a boot volume, which a door's run owns.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/firmware/firmware.h"
#include "tests/firmware/volume.h"
#include "tests/src/boot/stand_in_kernel.h"
#include "tests/support/results.h"

namespace vestrel::bench {

using test::must;

struct VolumeMachine {
    VolumeMachine() { test::load_stub(firmware); }
    /// A run that leaves a rule broken or memory behind has measured something other than the door.
    ~VolumeMachine()
    {
        for (const std::string& problem : firmware.problems())
            std::fprintf(stderr, "the fake firmware: %s\n", problem.c_str());
    }

    fake::Firmware firmware;
    fake::Volume& volume = firmware.add<fake::Volume>();
};

/// Follows the pool memory that is in use while it lives, and the most that was in use at once.
class PoolWatch : Pinned {
public:
    explicit PoolWatch(fake::Firmware& firmware) : services_(*firmware.system_table.BootServices)
    {
        for (const auto& [block, contents] : firmware.memory.pool())
            in_use_ += contents.size;
        peak_ = in_use_;
        allocate_ = std::exchange(services_.AllocatePool, allocate);
        free_ = std::exchange(services_.FreePool, free);
        watching = this;
    }
    ~PoolWatch()
    {
        services_.AllocatePool = allocate_;
        services_.FreePool = free_;
        watching = nullptr;
    }

    std::size_t peak() const { return peak_; }
    std::size_t in_use() const { return in_use_; }

private:
    static efi::EFI_STATUS allocate(efi::EFI_MEMORY_TYPE type, std::size_t size, void** buffer)
    {
        const efi::EFI_STATUS status = watching->allocate_(type, size, buffer);
        if (status == efi::EFI_SUCCESS)
            watching->peak_ = std::max(watching->peak_, watching->in_use_ += size);
        return status;
    }
    static efi::EFI_STATUS free(void* buffer)
    {
        const auto& pool = fake::Firmware::current().memory.pool();
        const auto block = pool.find(buffer);
        const std::size_t size = block == pool.end() ? 0 : block->second.size;
        const efi::EFI_STATUS status = watching->free_(buffer);
        if (status == efi::EFI_SUCCESS)
            watching->in_use_ -= size;
        return status;
    }

    static inline PoolWatch* watching = nullptr;
    efi::EFI_BOOT_SERVICES& services_;
    decltype(efi::EFI_BOOT_SERVICES::AllocatePool) allocate_;
    decltype(efi::EFI_BOOT_SERVICES::FreePool) free_;
    std::size_t in_use_ = 0;
    std::size_t peak_ = 0;
};

/// A run holds its machine by a shared pointer, since the harness copies runs.
inline std::shared_ptr<VolumeMachine> volume_machine()
{
    return std::make_shared<VolumeMachine>();
}

} // namespace vestrel::bench
