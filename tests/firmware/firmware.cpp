// The life of a boot: the system table, the way out of the application, and the final reckoning.
#include "tests/firmware/firmware.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "efi/include/handoff.h"
#include "efi/runtime/cache.h"
#include "tests/firmware/services.h"
#include "tests/firmware/volume.h"

namespace vestrel::fake {
namespace {

// Carries one simulated machine from boot to the handover and then judges what is left. The
// service functions reach the single Firmware through this pointer. `run` starts the application
// and `leave` jumps back out of it, with the ending kept in a member across the jump. Exiting boot
// services moves the phase on, which decides what check_boot_service still accepts. Broken rules
// collect in `violations`, and `problems` adds leftovers to them, depending on how the run ended.
CurrentFirmware* current_firmware = nullptr;

// UEFI 2.10: the major version is in the upper half, and ten times the minor one in the lower.
constexpr u32 uefi_revision = 2 << 16 | 100;

bool lies_in(const void* pointer, u64 address, u64 size)
{
    // A pointer below the range wraps round to a huge number, so one comparison covers both ends.
    // For 16 bytes at 0x1000, 0x100f gives 15 and is inside. An empty range still holds its own
    // address.
    return address_of(pointer) - address < std::max<u64>(size, 1);
}

} // namespace

CurrentFirmware::CurrentFirmware()
{
    // Throwing before the assignment leaves the first firmware registered, since the destructor
    // does not run for an object whose constructor failed.
    if (current_firmware)
        throw std::logic_error("there already is a firmware");
    current_firmware = this;
}

CurrentFirmware::~CurrentFirmware()
{
    // A base is destroyed after the members of Firmware, so the pointer is still set while they
    // go.
    current_firmware = nullptr;
}

Firmware& Firmware::current()
{
    return *static_cast<Firmware*>(current_firmware);
}

// The table is built before the consoles and services it points to, so only their addresses may be
// taken here.
Firmware::Firmware()
    : system_table{
          .Hdr = {.Revision = uefi_revision},
          .FirmwareVendor = u"Fake firmware",
          .FirmwareRevision = 1 << 16,
          .ConIn = &keyboard,
          .ConOut = &console,
          .RuntimeServices = &runtime_services_,
          .BootServices = &boot_services_,
      },
      boot_services_(make_boot_services()), runtime_services_(make_runtime_services())
{}

void* Firmware::add_table(EFI_GUID guid, Bytes contents)
{
    void* table = memory.pool_copy_of(contents, EfiACPIReclaimMemory);
    install_configuration_table(&guid, table);
    // Exempts the block from the leak check even after the application has put another table in
    // its place.
    preinstalled_.push_back(table);
    return table;
}

Outcome Firmware::run(const std::function<EFI_STATUS()>& application)
{
    // The buffer is valid only while this call is active, so way_out_ is null outside it.
    std::jmp_buf way_out;
    way_out_ = &way_out;
    ending_ = Ending::returned;
    // setjmp gives 0 at first and 1 when `leave` jumps back; by then `leave` has stored the
    // ending.
    if (setjmp(way_out) != 0)
        return {ending_};
    const EFI_STATUS status = application();
    way_out_ = nullptr;
    return returned(status);
}

void Firmware::leave(Ending ending)
{
    if (!way_out_) {
        std::fprintf(stderr, "The application stopped outside Firmware::run. Its console:\n%s\n",
                     console.text().c_str());
        std::abort();
    }
    ending_ = ending;
    // The pointer is cleared before the jump, so a later call outside `run` aborts instead of
    // jumping into a finished one.
    std::longjmp(*std::exchange(way_out_, nullptr), 1);
}

void Firmware::reboot()
{
    for (const Image& loaded : images.loaded)
        handles.remove(loaded.handle);
    images.loaded.clear();
    handles.remove_the_applications();
    // Has to come before free_everything, because the pool and the regions tell which tables are
    // in memory that goes away. Tables outside both survive.
    std::erase_if(tables_, [this](const EFI_CONFIGURATION_TABLE& table) {
        return memory.pool().contains(table.VendorTable) || memory.region_at(address_of(table.VendorTable));
    });
    preinstalled_.clear();
    publish_tables();
    memory.free_everything();
    variables.drop_volatile();
    console.writes.clear();
    phase_ = Phase::boot;
    ending_ = Ending::returned;
}

// Needed after each change to tables_, as the system table holds a bare pointer and a count. The
// copy is made while the old array still exists, so a table list with entries gets a new address.
void Firmware::publish_tables()
{
    // The array moves on real firmware too, so nobody may hold on to it.
    tables_ = std::vector(tables_);
    system_table.ConfigurationTable = tables_.data();
    system_table.NumberOfTableEntries = tables_.size();
}

EFI_STATUS Firmware::install_configuration_table(const EFI_GUID* guid, void* table)
{
    // A GUID has at most one entry: a known one is replaced, or erased if the table is null.
    const auto found = std::ranges::find(tables_, *guid, &EFI_CONFIGURATION_TABLE::VendorGuid);
    if (found == tables_.end() && !table)
        return EFI_NOT_FOUND;
    if (found == tables_.end()) {
        // The array grows in pool memory, so a new entry can change the memory map.
        tables_.push_back({*guid, table});
        ++memory.map_key;
    } else if (table)
        found->VendorTable = table;
    else
        tables_.erase(found);
    publish_tables();
    return EFI_SUCCESS;
}

EFI_STATUS Firmware::exit_boot_services(EFI_HANDLE caller, size_t map_key)
{
    if (!caller || !handles.find<EFI_LOADED_IMAGE_PROTOCOL>(caller))
        violation("ExitBootServices with a handle that is no image");
    // Even a stale key ends the boot phase: with key 7 against a map_key of 8, allocating becomes
    // a violation, but another attempt with key 8 still succeeds.
    phase_ = map_key == memory.map_key ? Phase::runtime : Phase::exiting;
    return boot_services_ended() ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS Firmware::set_virtual_address_map(size_t size, size_t stride, u32 version,
                                             EFI_MEMORY_DESCRIPTOR* map)
{
    if (!boot_services_ended() || virtual_map) {
        violation("SetVirtualAddressMap before ExitBootServices, or a second time");
        return EFI_UNSUPPORTED;
    }
    // The comparison of the stride comes first and so keeps a zero from the division.
    if (stride != Memory::descriptor_size || size % stride != 0 || version != EFI_MEMORY_DESCRIPTOR_VERSION) {
        violation("SetVirtualAddressMap with a malformed map");
        return EFI_INVALID_PARAMETER;
    }
    std::vector<EFI_MEMORY_DESCRIPTOR> given;
    for (size_t offset = 0; offset < size; offset += stride)
        given.push_back(*read_at<EFI_MEMORY_DESCRIPTOR>({reinterpret_cast<const u8*>(map), size}, offset));

    // The runtime services go on from wherever their regions are given, so none may be left out.
    const auto is_given = [&](const Region& region) {
        return std::ranges::any_of(given, [&](const EFI_MEMORY_DESCRIPTOR& entry) {
            return entry.PhysicalStart == region.start && entry.NumberOfPages == region.pages;
        });
    };
    // Each entry must begin exactly where a runtime region does. A wrong page count passes here
    // and ends as EFI_NO_MAPPING below.
    for (const EFI_MEMORY_DESCRIPTOR& entry : given) {
        const Region* region = memory.region_at(entry.PhysicalStart);
        if (!region || region->start != entry.PhysicalStart || !(region->attribute & EFI_MEMORY_RUNTIME))
            return EFI_NOT_FOUND;
    }
    for (const Region& region : memory.map()) {
        if (region.attribute & EFI_MEMORY_RUNTIME && !is_given(region))
            return EFI_NO_MAPPING;
    }
    // Stored only on success, so a refused map can be corrected and given again; once set, it bars
    // a second one.
    virtual_map = std::move(given);
    return EFI_SUCCESS;
}

void Firmware::check_boot_service(std::string_view name)
{
    // An application whose exit failed for good can only say so and clean up.
    const bool needs_full_service = name.starts_with("Allocate") || name.starts_with("Locate");
    if (phase_ == Phase::runtime || (phase_ == Phase::exiting && needs_full_service))
        violation(std::string{name} + " after ExitBootServices");
}

bool Firmware::holds_a_table(u64 address, u64 size) const
{
    return std::ranges::any_of(tables_,
                               [=](const auto& table) { return lies_in(table.VendorTable, address, size); });
}

void Firmware::check_not_in_use(u64 address, u64 size)
{
    // If the address were handed out again, the new block would otherwise be excused as
    // preinstalled.
    std::erase(preinstalled_, pointer_to(address));
    if (holds_a_table(address, size))
        violation("memory is freed while a configuration table points at it");
    for (const auto& installation : handles.installations()) {
        if (lies_in(installation.interface, address, size))
            violation("memory is freed while it is installed as a protocol");
    }
}

void Firmware::find_memory_leaks(std::vector<std::string>& found) const
{
    for (const auto& [pointer, block] : memory.pool()) {
        if (!holds_a_table(address_of(pointer), block.size) &&
            std::ranges::count(preinstalled_, pointer) == 0)
            found.push_back("a pool block of " + std::to_string(block.size) + " bytes is leaked");
    }

    for (const Region& region : memory.allocated_pages()) {
        // With a size of 1, only a table at the very start of the region accounts for its pages.
        if (!holds_a_table(region.start, 1))
            found.push_back(std::to_string(region.pages) + " pages at " + hex(region.start) + " are leaked");
    }
}

std::vector<std::string> Firmware::problems() const
{
    std::vector<std::string> found = violations;
    for (const std::string& name : calls.failures_never_reached())
        found.push_back("the failure planned for " + name + " never happened");
    // A halted application had no chance to clean up, so only broken rules and unused failures
    // count.
    if (ending_ == Ending::halted)
        return found;

    // The interface is a void pointer to the protocol, so it goes back to that type before the
    // cast to Volume. File systems installed here must therefore be Volumes.
    for (const auto& installation : handles.installations()) {
        if (installation.protocol == EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::guid) {
            for (const std::string& name :
                 static_cast<Volume*>(static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(installation.interface))
                     ->open_files())
                found.push_back("\"" + name + "\" is left open");
        }
    }
    if (clock.open_events() > 0)
        found.emplace_back("an event is left open");
    // Files and events had to be closed before the kernel, but memory, images and protocols may
    // stay.
    if (ending_ == Ending::entered_kernel)
        return found;

    find_memory_leaks(found);
    if (!images.loaded.empty())
        found.emplace_back("an image is left loaded");
    if (std::ranges::any_of(handles.installations(), &Handles::Installation::by_application))
        found.emplace_back("a protocol is left installed");
    return found;
}

void violation(std::string what)
{
    Firmware::current().violations.push_back(std::move(what));
}

} // namespace vestrel::fake

void vestrel::efi::sync_instruction_cache(u64 address, u64 size)
{
    auto& firmware = fake::Firmware::current();
    // Both lists grow together, so an index means the same call in each. The bytes are copied, as
    // the code may change later.
    firmware.synced_code.push_back({address, size});
    const auto* code = reinterpret_cast<const u8*>(address);
    firmware.synced_contents.emplace_back(code, code + size);
}
