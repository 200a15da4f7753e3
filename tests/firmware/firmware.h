// A UEFI firmware for the host, on which both applications run under the sanitizers. It knows the rules of
// the real thing and notes every one that is broken, so a test only has to drive a scenario and look at the
// outcome. A bare one has memory, variables, a console and the application's image; `add` gives it more.
#pragma once

#include <csetjmp>
#include <functional>
#include <memory>

#include "efi/include/system_table.h"
#include "tests/firmware/calls.h"
#include "tests/firmware/console.h"
#include "tests/firmware/handles.h"
#include "tests/firmware/images.h"
#include "tests/firmware/memory.h"
#include "tests/firmware/variables.h"

namespace vestrel::fake {

enum class Ending { returned, halted, entered_kernel };

struct Outcome {
    Ending ending;
    /// What the application returned, if it did.
    EFI_STATUS status = EFI_SUCCESS;

    bool operator==(const Outcome&) const = default;
};

constexpr Outcome returned(EFI_STATUS status)
{
    return {Ending::returned, status};
}
inline constexpr Outcome halted{Ending::halted};
inline constexpr Outcome entered_kernel{Ending::entered_kernel};

struct AddressRange {
    u64 address;
    u64 size;

    bool operator==(const AddressRange&) const = default;
};

/// The services are plain function pointers, so there can be only one firmware at a time. Being a base,
/// this registers it before any of its members is constructed.
class CurrentFirmware : Pinned {
protected:
    CurrentFirmware();
    ~CurrentFirmware();
};

class Firmware : public CurrentFirmware {
public:
    Firmware();
    static Firmware& current();

    /// Adds a device of this folder, or of a test's own, which lives as long as the firmware.
    template <class Device, class... Arguments>
    Device& add(Arguments&&... arguments)
    {
        const auto device = std::make_shared<Device>(std::forward<Arguments>(arguments)...);
        devices_.push_back(device);
        return *device;
    }

    /// Publishes a copy of `contents` in pool memory, as the firmware or an earlier loader would.
    void* add_table(EFI_GUID guid, Bytes contents);

    /// Runs code that may never return. As on a real machine no destructors run in that case, so
    /// `application` must not itself hold anything on the heap.
    Outcome run(const std::function<EFI_STATUS()>& application);
    /// Abandons the application and makes `run` return: for whatever stands in for the kernel.
    [[noreturn]] void leave(Ending ending = Ending::entered_kernel);

    /// Keeps the devices and the non-volatile variables. Memory is gone, with the tables in it.
    void reboot();

    /// The rules broken so far, and what the application has left behind as of now. Memory that a
    /// configuration table leads to is no leak, and none is once the kernel has been entered.
    std::vector<std::string> problems() const;

    bool boot_services_ended() const { return phase_ == Phase::runtime; }
    void check_boot_service(std::string_view name);
    void check_not_in_use(u64 address, u64 size);

    /// The firmware's side of the services.
    EFI_STATUS install_configuration_table(const EFI_GUID* guid, void* table);
    EFI_STATUS exit_boot_services(EFI_HANDLE caller, size_t map_key);
    EFI_STATUS set_virtual_address_map(size_t size, size_t stride, u32 version, EFI_MEMORY_DESCRIPTOR* map);

    /// A test that breaks a rule on purpose looks here, and then clears it.
    std::vector<std::string> violations;

    EFI_SYSTEM_TABLE system_table;
    Calls calls;
    Memory memory;
    Handles handles;
    Variables variables;
    Console console;
    Keyboard keyboard;
    Clock clock;
    Images images;
    /// The application under test.
    Image image;

    /// What was given to sync_instruction_cache.
    std::vector<AddressRange> synced_code;
    /// What each of those ranges held then. A processor may run what was there at that time.
    std::vector<Blob> synced_contents;
    /// What was given to SetVirtualAddressMap.
    std::optional<std::vector<EFI_MEMORY_DESCRIPTOR>> virtual_map;

private:
    /// Once an exit has been tried, nothing more may be allocated or looked up.
    enum class Phase { boot, exiting, runtime };

    void publish_tables();
    bool holds_a_table(u64 address, u64 size) const;
    void find_memory_leaks(std::vector<std::string>& found) const;

    EFI_BOOT_SERVICES boot_services_;
    EFI_RUNTIME_SERVICES runtime_services_;
    std::vector<EFI_CONFIGURATION_TABLE> tables_;
    /// Tables from before the application: it may replace one without having to free it.
    std::vector<const void*> preinstalled_;
    std::vector<std::shared_ptr<void>> devices_;
    Phase phase_ = Phase::boot;
    Ending ending_ = Ending::returned;
    std::jmp_buf* way_out_ = nullptr;
};

} // namespace vestrel::fake
