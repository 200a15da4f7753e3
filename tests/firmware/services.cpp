// Which piece of the firmware answers which service, and under what name it can be made to fail.
#include "tests/firmware/services.h"

#include <zlib.h>

#include <cstring>

#include "tests/firmware/firmware.h"

namespace vestrel::fake {
namespace {

using enum CallKind;

template <CallName Name, auto Piece, auto Method, CallKind Kind = fallible>
constexpr auto service = [](auto... arguments) -> EFI_STATUS {
    TRY(enter(Name.text, Kind));
    return (Firmware::current().*Piece.*Method)(arguments...);
};

template <CallName Name, auto Method, CallKind Kind = fallible>
constexpr auto own_service = [](auto... arguments) -> EFI_STATUS {
    TRY(enter(Name.text, Kind));
    return (Firmware::current().*Method)(arguments...);
};

EFI_STATUS install_configuration_table(const EFI_GUID* guid, void* table)
{
    TRY(enter("InstallConfigurationTable", table ? fallible : dependable));
    return Firmware::current().install_configuration_table(guid, table);
}

EFI_STATUS install_multiple(EFI_HANDLE* handle, ...)
{
    TRY(enter("InstallMultipleProtocolInterfaces"));
    va_list pairs;
    va_start(pairs, handle);
    const EFI_STATUS status = Firmware::current().handles.install_multiple(handle, pairs);
    va_end(pairs);
    return status;
}

EFI_STATUS uninstall_multiple(EFI_HANDLE handle, ...)
{
    TRY(enter("UninstallMultipleProtocolInterfaces", dependable));
    va_list pairs;
    va_start(pairs, handle);
    const EFI_STATUS status = Firmware::current().handles.uninstall_multiple(handle, pairs);
    va_end(pairs);
    return status;
}

EFI_STATUS calculate_crc32(const void* data, size_t size, u32* crc)
{
    TRY(enter("CalculateCrc32"));
    if (!data || size == 0)
        return EFI_INVALID_PARAMETER;
    *crc = crc32_z(0, static_cast<const u8*>(data), size);
    return EFI_SUCCESS;
}

void copy_mem(void* target, const void* source, size_t size)
{
    enter("CopyMem", dependable);
    if (size > 0)
        std::memmove(target, source, size);
}

void set_mem(void* target, size_t size, u8 value)
{
    enter("SetMem", dependable);
    if (size > 0)
        std::memset(target, value, size);
}

} // namespace

EFI_BOOT_SERVICES make_boot_services()
{
    constexpr auto memory = &Firmware::memory;
    constexpr auto clock = &Firmware::clock;
    constexpr auto handles = &Firmware::handles;
    constexpr auto images = &Firmware::images;
    return {
        .AllocatePages = service<"AllocatePages", memory, &Memory::allocate_pages>,
        .FreePages = service<"FreePages", memory, &Memory::free_pages, dependable>,
        .GetMemoryMap = service<"GetMemoryMap", memory, &Memory::get_memory_map>,
        .AllocatePool = service<"AllocatePool", memory, &Memory::allocate_pool>,
        .FreePool = service<"FreePool", memory, &Memory::free_pool, dependable>,
        .CreateEvent = service<"CreateEvent", clock, &Clock::create_event>,
        .SetTimer = service<"SetTimer", clock, &Clock::set_timer>,
        .WaitForEvent = service<"WaitForEvent", clock, &Clock::wait_for_event>,
        .CloseEvent = service<"CloseEvent", clock, &Clock::close_event, dependable>,
        .HandleProtocol = service<"HandleProtocol", handles, &Handles::handle_protocol>,
        .LocateDevicePath = service<"LocateDevicePath", handles, &Handles::locate_device_path>,
        .InstallConfigurationTable = install_configuration_table,
        .LoadImage = service<"LoadImage", images, &Images::load_image>,
        .StartImage = service<"StartImage", images, &Images::start_image>,
        .UnloadImage = service<"UnloadImage", images, &Images::unload_image, dependable>,
        .ExitBootServices = own_service<"ExitBootServices", &Firmware::exit_boot_services>,
        .GetNextMonotonicCount = service<"GetNextMonotonicCount", clock, &Clock::get_next_monotonic_count>,
        .Stall = service<"Stall", clock, &Clock::stall, dependable>,
        .ConnectController = service<"ConnectController", handles, &Handles::connect_controller>,
        .DisconnectController = service<"DisconnectController", handles, &Handles::disconnect_controller>,
        .LocateHandleBuffer = service<"LocateHandleBuffer", handles, &Handles::locate_handle_buffer>,
        .LocateProtocol = service<"LocateProtocol", handles, &Handles::locate_protocol>,
        .InstallMultipleProtocolInterfaces = install_multiple,
        .UninstallMultipleProtocolInterfaces = uninstall_multiple,
        .CalculateCrc32 = calculate_crc32,
        .CopyMem = copy_mem,
        .SetMem = set_mem,
    };
}

EFI_RUNTIME_SERVICES make_runtime_services()
{
    return {
        .GetTime = service<"GetTime", &Firmware::clock, &Clock::get_time, runtime>,
        .SetVirtualAddressMap =
            own_service<"SetVirtualAddressMap", &Firmware::set_virtual_address_map, runtime>,
        .GetVariable = service<"GetVariable", &Firmware::variables, &Variables::get_variable, runtime>,
        .SetVariable = service<"SetVariable", &Firmware::variables, &Variables::set_variable, runtime>,
    };
}

} // namespace vestrel::fake
