// Every other test trusts the fake firmware to notice a broken rule. These show that it does.
#include <gtest/gtest-spi.h>

#include "efi/include/pe.h"
#include "tests/firmware/fixture.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/security.h"
#include "tests/firmware/volume.h"

namespace vestrel::fake {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Breaks the rules of the fake firmware on purpose and checks the violation, leak or status that
// follows. The helpers call the services through the system table, as an application does, and
// drop the status. Tests on the fixture take expected entries out of `violations` and release what
// they allocated, so that nothing remains for `problems` to list. The last test turns this round:
// it runs a leaking application under `sweep` and expects the failure.
constexpr EFI_GUID some_guid = "01234567-89ab-cdef-0123-456789abcdef"_guid;

// Looks the table up on each call, so it follows whichever firmware exists at that moment.
EFI_BOOT_SERVICES& services()
{
    return *Firmware::current().system_table.BootServices;
}

void* allocate_pool()
{
    // Stays null when the allocation fails, which careless_application relies on. The 16 bytes
    // below are also the number in the leak messages that the tests expect.
    void* block = nullptr;
    services().AllocatePool(EfiLoaderData, 16, &block);
    return block;
}

EFI_RUNTIME_SERVICES& firmware_variables()
{
    return *Firmware::current().system_table.RuntimeServices;
}

EFI_PHYSICAL_ADDRESS allocate_page()
{
    // As with the pool block, 0 is what a failed call leaves.
    EFI_PHYSICAL_ADDRESS address = 0;
    services().AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &address);
    return address;
}

TEST(FakeFirmware, NoticesEachKindOfMisuse)
{
    // None of the lambdas captures, so they convert to plain function pointers; each gets what it
    // needs from its argument. The page address in the second case depends on the default memory
    // layout and on nothing having been allocated before.
    const std::pair<const char*, void (*)(Firmware&)> cases[] = {
        {"16 bytes is leaked", [](Firmware&) { allocate_pool(); }},
        {"1 pages at 0x5ffff000 are leaked", [](Firmware&) { allocate_page(); }},
        {"not an allocated block",
         [](Firmware&) {
             // The first call releases the block properly, so the second is the only problem and
             // no leak is added.
             void* block = allocate_pool();
             services().FreePool(block);
             services().FreePool(block);
         }},
        {"not all allocated", [](Firmware&) { services().FreePages(Memory::default_ram.start, 1); }},
        {"freed while read-only",
         [](Firmware& firmware) {
             auto& attributes = firmware.add<MemoryAttributes>();
             const auto page = allocate_page();
             // The page is still read-only when it is freed, and that is the misuse.
             attributes.SetMemoryAttributes(&attributes, page, EFI_PAGE_SIZE, EFI_MEMORY_RO);
             services().FreePages(page, 1);
         }},
        {"a configuration table points at it",
         [](Firmware& firmware) { services().FreePool(firmware.add_table(some_guid, blob("table"))); }},
        {"is left open",
         [](Firmware& firmware) {
             // The volume belongs to the firmware and may stay; only the root directory that was
             // opened on it is left behind.
             auto& volume = firmware.add<Volume>();
             EFI_FILE_PROTOCOL* root = nullptr;
             volume.OpenVolume(&volume, &root);
         }},
        {"a protocol is left installed",
         [](Firmware&) {
             EFI_HANDLE handle = nullptr;
             // The GUID serves as the protocol and also as its interface, since only an address is
             // needed here. The null pointer ends the list.
             services().InstallMultipleProtocolInterfaces(&handle, &some_guid, &some_guid, nullptr);
         }},
        {"Stall after ExitBootServices",
         [](Firmware& firmware) {
             // The key is current, so the exit succeeds and even a service that allocates nothing
             // is forbidden from then on.
             services().ExitBootServices(firmware.image.handle, firmware.memory.map_key);
             services().Stall(1);
         }},
        {"planned for AllocatePoll never", [](Firmware& firmware) { firmware.calls.fail("AllocatePoll"); }},
    };
    for (const auto& [problem, misuse] : cases) {
        // Lives for one round only, because a second firmware beside it would throw. That is also
        // why this test does without the fixture, which has a firmware of its own.
        Firmware firmware;
        misuse(firmware);
        // ElementsAre wants exactly one problem, so a misuse that also caused a second report
        // would fail.
        EXPECT_THAT(firmware.problems(), ElementsAre(HasSubstr(problem)));
    }
}

TEST_F(FirmwareTest, PoisonsFreshMemoryAndRemembersWhatWasFreed)
{
    auto* page = pointer_to<u8>(allocate_page());
    // The last byte of the page shows that the poison reaches to its end.
    EXPECT_EQ(page[EFI_PAGE_SIZE - 1], Memory::poison);
    std::ranges::copy(blob("secret"), page);
    // The bytes are in memory that is still allocated, so they must not be found yet.
    EXPECT_FALSE(firmware.memory.freed_memory_held(blob("secret")));

    services().FreePages(address_of(page), 1);
    EXPECT_TRUE(firmware.memory.freed_memory_held(blob("secret")));
    // The write happens in a child process, so the crash does not end the test. `volatile` keeps
    // the compiler from dropping a store whose value is never read.
    EXPECT_DEATH(*static_cast<volatile u8*>(page) = 0, "");
}

TEST_F(FirmwareTest, GetsOutOfAHalt)
{
    // The return type is spelled out because the loop never returns a value to deduce it from.
    const auto halt = []() -> EFI_STATUS {
        // Never freed, which is no leak here: `problems` stops before the memory check when the
        // ending is a halt.
        allocate_pool();
        // A loop around Stall is how an application stops for good, and the firmware has to break
        // out of it for `run` to return.
        for (;;)
            services().Stall(1);
    };
    EXPECT_EQ(firmware.run(halt), halted);
}

TEST_F(FirmwareTest, RefusesWhatRealFirmwareRefuses)
{
    auto& attributes = firmware.add<MemoryAttributes>();
    auto& rng = firmware.add<Rng>();
    auto& fixup = firmware.add<DevicetreeFixup>();
    const EFI_PHYSICAL_ADDRESS page = allocate_page();
    // A devicetree header with its magic and nothing more.
    u8 devicetree[64] = {0xd0, 0x0d, 0xfe, 0xed};
    u8 not_a_devicetree[64] = {};
    size_t devicetree_size = sizeof devicetree;
    const auto allocate_as = [](EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type) {
        // A valid address, so that the type or the way of allocating is the only thing wrong with
        // a call.
        EFI_PHYSICAL_ADDRESS address = Memory::default_ram.start;
        return services().AllocatePages(how, type, 1, &address);
    };
    // Pairs the expected status with a call, made later in this order. Memory type 16 is one past
    // the last that UEFI defines, and allocation type 3 one past the last way to allocate.
    const std::pair<EFI_STATUS, std::function<EFI_STATUS()>> cases[] = {
        {EFI_INVALID_PARAMETER, [&] { return allocate_as(AllocateAnyPages, EfiConventionalMemory); }},
        {EFI_INVALID_PARAMETER, [&] { return allocate_as(AllocateAnyPages, EfiPersistentMemory); }},
        {EFI_INVALID_PARAMETER, [&] { return allocate_as(AllocateAnyPages, EFI_MEMORY_TYPE{16}); }},
        {EFI_INVALID_PARAMETER, [&] { return allocate_as(EFI_ALLOCATE_TYPE{3}, EfiLoaderData); }},
        {EFI_INVALID_PARAMETER,
         [] { return services().AllocatePages(AllocateAnyPages, EfiLoaderData, 1, nullptr); }},
        {EFI_INVALID_PARAMETER,
         [] {
             void* block = nullptr;
             return services().AllocatePool(EfiConventionalMemory, 16, &block);
         }},
        {EFI_INVALID_PARAMETER, [] { return services().AllocatePool(EfiLoaderData, 16, nullptr); }},
        {EFI_INVALID_PARAMETER,
         [] {
             // The pointer to the size is the first argument; it is null here while the others are
             // good.
             size_t key = 0, stride = 0;
             u32 version = 0;
             return services().GetMemoryMap(nullptr, nullptr, &key, &stride, &version);
         }},
        {EFI_INVALID_PARAMETER,
         [] {
             // The size is ample, so the missing buffer is the only reason left to refuse.
             size_t size = 64 * KiB, key = 0, stride = 0;
             u32 version = 0;
             return services().GetMemoryMap(&size, nullptr, &key, &stride, &version);
         }},
        {EFI_INVALID_PARAMETER,
         [&] { return attributes.SetMemoryAttributes(&attributes, page, EFI_PAGE_SIZE, 0); }},
        {EFI_INVALID_PARAMETER,
         [&] { return attributes.SetMemoryAttributes(&attributes, page, EFI_PAGE_SIZE, EFI_MEMORY_WB); }},
        {EFI_INVALID_PARAMETER,
         [] {
             // An empty name is refused although the attributes and the data are good.
             return firmware_variables().SetVariable(u"", &some_guid, Variables::volatile_attributes, 1, "x");
         }},
        {EFI_INVALID_PARAMETER, [&] { return rng.GetRNG(&rng, nullptr, 0, devicetree); }},
        {EFI_INVALID_PARAMETER, [&] { return fixup.Fixup(&fixup, devicetree, &devicetree_size, 0); }},
        {EFI_INVALID_PARAMETER, [&] { return fixup.Fixup(&fixup, devicetree, &devicetree_size, 0x8); }},
        {EFI_INVALID_PARAMETER,
         [&] { return fixup.Fixup(&fixup, not_a_devicetree, &devicetree_size, EFI_DT_APPLY_FIXUPS); }},
        {EFI_SUCCESS, [&] { return fixup.Fixup(&fixup, devicetree, &devicetree_size, EFI_DT_APPLY_FIXUPS); }},
        {EFI_INVALID_PARAMETER,
         [] {
             // The same protocol twice on one handle: the second must fail and take the first with
             // it, which the check of the installations below confirms.
             EFI_HANDLE handle = nullptr;
             return services().InstallMultipleProtocolInterfaces(&handle, &some_guid, &some_guid, &some_guid,
                                                                 &some_guid, nullptr);
         }},
    };
    for (const auto& [expected, call] : cases)
        EXPECT_EQ(call(), expected);
    // Only `page` is left, so no refused call kept memory.
    EXPECT_EQ(firmware.memory.allocated_pages().size(), 1);
    EXPECT_TRUE(
        std::ranges::none_of(firmware.handles.installations(), &Handles::Installation::by_application));

    // One byte off the boundary. The service refuses the call and also notes a violation.
    EXPECT_EQ(services().FreePages(page + 1, 1), EFI_INVALID_PARAMETER);
    // Takes the entries and empties the list in one step, so the expected violation is not
    // reported again as a problem.
    EXPECT_THAT(std::exchange(firmware.violations, {}), ElementsAre(HasSubstr("no page boundary")));
    // The systems' own types can be asked for.
    EFI_PHYSICAL_ADDRESS own = 0;
    // The upper half of the type numbers is left to operating system loaders.
    EXPECT_EQ(services().AllocatePages(AllocateAnyPages, EFI_MEMORY_TYPE{0x8000'0000}, 1, &own), EFI_SUCCESS);
    services().FreePages(own, 1);
    services().FreePages(page, 1);
}

TEST_F(FirmwareTest, AMapKeyGoesStaleWhenATableIsAdded)
{
    size_t size = 0, key = 0, stride = 0;
    u32 version = 0;
    // Called with a size of 0 to learn the size needed; the second call then fills a buffer that
    // large. The buffer comes from the host's heap, so it does not alter the map itself.
    services().GetMemoryMap(&size, nullptr, &key, &stride, &version);
    Blob map(size);
    ASSERT_EQ(services().GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key,
                                      &stride, &version),
              EFI_SUCCESS);
    const void* table = firmware.add_table(some_guid, blob("table"));
    // The new entry has raised map_key past the one just read.
    EXPECT_EQ(services().ExitBootServices(firmware.image.handle, key), EFI_INVALID_PARAMETER);
    // The entry goes before its memory, or freeing the block would be a violation. Both calls are
    // still accepted after the failed exit, as neither allocates nor looks anything up.
    services().InstallConfigurationTable(&some_guid, nullptr);
    services().FreePool(const_cast<void*>(table));
}

TEST_F(FirmwareTest, AMapKeyGoesStaleWhenPagesChangeTheirAccess)
{
    auto& attributes = firmware.add<MemoryAttributes>();
    EFI_PHYSICAL_ADDRESS pages = 0;
    // Two pages, of which only the first changes. One region must then be described as two, which
    // changes the number of descriptors.
    services().AllocatePages(AllocateAnyPages, EfiLoaderCode, 2, &pages);
    const size_t key = firmware.memory.map_key;
    const size_t descriptors = firmware.memory.map().size();
    attributes.SetMemoryAttributes(&attributes, pages, EFI_PAGE_SIZE, EFI_MEMORY_XP);
    EXPECT_NE(firmware.memory.map().size(), descriptors);
    EXPECT_NE(firmware.memory.map_key, key);
    // Takes the restriction off again before the pages are freed.
    attributes.ClearMemoryAttributes(&attributes, pages, EFI_PAGE_SIZE, EFI_MEMORY_XP);
    services().FreePages(pages, 2);
}

/// A PE header and nothing else, for the given machine.
Blob bare_image(u16 machine, u16 subsystem = IMAGE_SUBSYSTEM_EFI_APPLICATION)
{
    // As long as SizeOfHeaders says, so the file ends with its headers and has no section data.
    Blob file(0x200);
    // e_lfanew has to name the offset at which the PE header is written below.
    write_at(MutableBytes{file}, 0, DosHeader{.e_magic = IMAGE_DOS_SIGNATURE, .e_lfanew = 0x40});
    PeHeader pe{.Signature = IMAGE_NT_SIGNATURE};
    pe.FileHeader.Machine = machine;
    pe.OptionalHeader.SizeOfImage = 0x1000;
    pe.OptionalHeader.SizeOfHeaders = 0x200;
    pe.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    pe.OptionalHeader.Subsystem = subsystem;
    write_at(MutableBytes{file}, 0x40, pe);
    return file;
}

TEST_F(FirmwareTest, StartsOnlyAnImageThatItCouldRun)
{
    int runs = 0;
    // Stands for the entry point of a started image. The comma counts the run and then yields the
    // status.
    firmware.images.on_start = [&](Image&) { return ++runs, EFI_SUCCESS; };
    // Checks the status and returns the handle, which stays null if no image was made.
    const auto load = [&](Bytes file, EFI_STATUS expected) {
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(
            services().LoadImage(false, firmware.image.handle, nullptr, file.data(), file.size(), &handle),
            expected);
        return handle;
    };

    // An application that has run is gone, and its starter may still try to unload it.
    const EFI_HANDLE native = load(bare_image(IMAGE_FILE_MACHINE_ARM64), EFI_SUCCESS);
    // Running to the end unloads the image, so its handle is unknown to the calls that follow.
    EXPECT_EQ(services().StartImage(native, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(services().StartImage(native, nullptr, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(firmware.images.loaded.empty());
    EXPECT_EQ(services().UnloadImage(native), EFI_INVALID_PARAMETER);
    // 0x8664 is the machine type of x86-64. Such an image may be loaded, and only starting it is
    // refused.
    const EFI_HANDLE foreign = load(bare_image(0x8664), EFI_SUCCESS);
    constexpr u16 console_program = 3;
    // The wrong subsystem is refused already at loading, so there is no handle to unload.
    EXPECT_EQ(load(bare_image(IMAGE_FILE_MACHINE_ARM64, console_program), EFI_UNSUPPORTED), nullptr);
    EXPECT_EQ(services().StartImage(foreign, nullptr, nullptr), EFI_UNSUPPORTED);

    // An image from a file names its volume and the file on it apart.
    auto& volume = firmware.add<Volume>();
    const DevicePath file_path = DevicePath{}.file(u"\\kernel.efi");
    volume.add_file(u"\\kernel.efi", bare_image(IMAGE_FILE_MACHINE_ARM64));
    // The path of the volume followed by that of the file, which is what LoadImage must split
    // again.
    const DevicePath full_path =
        DevicePath{firmware.handles.find<EFI_DEVICE_PATH>(volume.handle)}.file(u"\\kernel.efi");
    EFI_HANDLE from_file = nullptr;
    // With no buffer and a size of 0, the file has to be read through the device path.
    ASSERT_EQ(services().LoadImage(false, firmware.image.handle, full_path.get(), nullptr, 0, &from_file),
              EFI_SUCCESS);
    const auto* loaded = firmware.handles.find<EFI_LOADED_IMAGE_PROTOCOL>(from_file);
    EXPECT_EQ(loaded->DeviceHandle, volume.handle);
    EXPECT_EQ(DevicePath{loaded->FilePath}, file_path);
    services().UnloadImage(from_file);

    auto& policy = firmware.add<SecurityPolicy>();
    policy.refusal = EFI_SECURITY_VIOLATION;
    // A refusal by the policy still yields a handle: the image is loaded but may not be started,
    // and it must be unloaded like another.
    const EFI_HANDLE refused = load(bare_image(IMAGE_FILE_MACHINE_ARM64), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(services().StartImage(refused, nullptr, nullptr), EFI_SECURITY_VIOLATION);
    // Only the native image ever ran; the foreign and the refused one did not reach on_start.
    EXPECT_EQ(runs, 1);
    for (const EFI_HANDLE handle : {foreign, refused})
        services().UnloadImage(handle);
}

TEST_F(FirmwareTest, TakesAVirtualMapOnlyOfEveryRuntimeRegion)
{
    // Runtime regions are the ones that a virtual map has to cover; the plain RAM beside it is
    // not.
    const Region runtime{0x9000'0000, 4, EfiRuntimeServicesData, EFI_MEMORY_WB | EFI_MEMORY_RUNTIME};
    firmware.memory.set_map({Memory::default_ram, runtime});
    // Has to succeed first, as the map is accepted only after boot services have ended.
    ASSERT_EQ(services().ExitBootServices(firmware.image.handle, firmware.memory.map_key), EFI_SUCCESS);

    const auto set_map = [&](std::vector<EFI_MEMORY_DESCRIPTOR> entries,
                             size_t stride = Memory::descriptor_size) {
        // Descriptors lie descriptor_size apart, not the size of the structure. The stride passed
        // on may differ from that, to test a wrong one.
        Blob map(entries.size() * Memory::descriptor_size);
        for (size_t i = 0; i < entries.size(); ++i)
            write_at(MutableBytes{map}, i * Memory::descriptor_size, entries[i]);
        return firmware.system_table.RuntimeServices->SetVirtualAddressMap(
            map.size(), stride, EFI_MEMORY_DESCRIPTOR_VERSION,
            reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()));
    };
    const EFI_MEMORY_DESCRIPTOR mapped{runtime.type, runtime.start, 0x2000'0000, runtime.pages,
                                       runtime.attribute};
    EFI_MEMORY_DESCRIPTOR elsewhere = mapped;
    // Plain RAM has a region at this address, but without the runtime attribute.
    elsewhere.PhysicalStart = Memory::default_ram.start;

    EXPECT_EQ(set_map({mapped}, sizeof(EFI_MEMORY_DESCRIPTOR)), EFI_INVALID_PARAMETER);
    EXPECT_THAT(std::exchange(firmware.violations, {}), ElementsAre(HasSubstr("malformed")));
    // An empty map is well formed, as 0 is a multiple of the stride, but it leaves the runtime
    // region out.
    EXPECT_EQ(set_map({}), EFI_NO_MAPPING);
    // The stray entry is found before the check for regions left out, hence the other status.
    EXPECT_EQ(set_map({mapped, elsewhere}), EFI_NOT_FOUND);
    EXPECT_EQ(set_map({mapped}), EFI_SUCCESS);
    EXPECT_EQ(firmware.virtual_map.value().at(0).VirtualStart, 0x2000'0000);
    // The same map that was just accepted: being second is the only thing wrong with it.
    EXPECT_EQ(set_map({mapped}), EFI_UNSUPPORTED);
    EXPECT_THAT(std::exchange(firmware.violations, {}), ElementsAre(HasSubstr("a second time")));
}

TEST_F(FirmwareTest, LetsTheBootedSystemWriteOnlyVariablesThatItKeeps)
{
    constexpr u32 kept = Variables::volatile_attributes | EFI_VARIABLE_NON_VOLATILE;
    // Without runtime access, this variable disappears when boot services end: it can be neither
    // read nor deleted.
    firmware.variables.set(some_guid, u"Loader", blob("l"), EFI_VARIABLE_BOOTSERVICE_ACCESS);
    // Set without naming attributes; the write below shows that it can be seen at runtime but not
    // changed.
    firmware.variables.set(some_guid, u"Shown", blob("s"));
    ASSERT_EQ(services().ExitBootServices(firmware.image.handle, firmware.memory.map_key), EFI_SUCCESS);

    EFI_RUNTIME_SERVICES& runtime = *firmware.system_table.RuntimeServices;
    size_t size = 8;
    u8 data[8];
    EXPECT_EQ(runtime.GetVariable(u"Loader", &some_guid, nullptr, &size, data), EFI_NOT_FOUND);
    // No attributes and no data ask for a deletion.
    EXPECT_EQ(runtime.SetVariable(u"Loader", &some_guid, 0, 0, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(runtime.SetVariable(u"Shown", &some_guid, Variables::volatile_attributes, 1, "x"),
              EFI_WRITE_PROTECTED);
    // A new volatile variable is refused with a different status from a change to an existing one.
    // With EFI_VARIABLE_NON_VOLATILE added, the same call succeeds.
    EXPECT_EQ(runtime.SetVariable(u"New", &some_guid, Variables::volatile_attributes, 1, "x"),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(runtime.SetVariable(u"New", &some_guid, kept, 1, "x"), EFI_SUCCESS);
    // The refused write must not have touched the old contents.
    EXPECT_EQ(firmware.variables.find(some_guid, u"Shown")->data, blob("s"));
}

TEST_F(FirmwareTest, KeepsAVariableThatOnlyItsSignerMayChange)
{
    constexpr u32 signed_attributes = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_NON_VOLATILE | Variables::volatile_attributes;
    firmware.variables.set(some_guid, u"Signed", blob("s"), signed_attributes);
    EFI_RUNTIME_SERVICES& runtime = firmware_variables();
    // Kept in a lambda because the same refusals must hold before and after boot services end.
    const auto check_refusals = [&] {
        u32 attributes = 0;
        // Set afresh each time, since GetVariable also writes the size back.
        size_t size = 1;
        u8 data = 0;
        EXPECT_EQ(runtime.GetVariable(u"Signed", &some_guid, &attributes, &size, &data), EFI_SUCCESS);
        EXPECT_EQ(attributes, signed_attributes);
        // Three ways round the signature: deleting with no attributes and no data, dropping the
        // authenticated attribute, and keeping it but sending a single unsigned byte.
        for (const u32 attempt : {0u, Variables::volatile_attributes, signed_attributes})
            EXPECT_EQ(runtime.SetVariable(u"Signed", &some_guid, attempt, attempt ? 1 : 0, "x"),
                      Variables::refusals.unsigned_change);
        // Creating such a variable fails for its own reason: the byte sent holds no signature that
        // could be checked.
        EXPECT_EQ(runtime.SetVariable(u"New", &some_guid, signed_attributes, 1, "x"),
                  Variables::refusals.unverifiable_signature);
        EXPECT_EQ(firmware.variables.find(some_guid, u"Signed")->data, blob("s"));
        EXPECT_FALSE(firmware.variables.find(some_guid, u"New"));
    };
    check_refusals();
    ASSERT_EQ(services().ExitBootServices(firmware.image.handle, firmware.memory.map_key), EFI_SUCCESS);
    check_refusals();
}

TEST_F(FirmwareTest, ATimerGoesOffOnceForEachTimeItIsSet)
{
    EFI_EVENT timer = nullptr;
    services().CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
    // Begins as 9, so that the 0 below must have been written by WaitForEvent.
    size_t index = 9;
    // The time is in units of 100 ns, so 10 is one microsecond.
    services().SetTimer(timer, TimerRelative, 10);
    EXPECT_EQ(services().WaitForEvent(1, &timer, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 0);
    // The timer has been used up, so this wait could never end. The firmware notes that and leaves
    // the application, which is why it needs `run` around it.
    EXPECT_EQ(firmware.run([&] { return services().WaitForEvent(1, &timer, &index); }), halted);
    EXPECT_THAT(std::exchange(firmware.violations, {}),
                ElementsAre(HasSubstr("none will ever be signalled")));

    services().SetTimer(timer, TimerRelative, 10);
    // A cancelled timer must behave like one that was never set.
    services().SetTimer(timer, TimerCancel, 0);
    EXPECT_EQ(firmware.run([&] { return services().WaitForEvent(1, &timer, &index); }), halted);
    firmware.violations.clear();
    services().CloseEvent(timer);
    // An ordinary run makes the last ending `returned` again. After a halt, `problems` would skip
    // its checks for leaks and open events.
    EXPECT_EQ(firmware.run([] { return EFI_SUCCESS; }), returned(EFI_SUCCESS));
}

TEST_F(FirmwareTest, AFileReadFromItsEndGivesNothing)
{
    auto& volume = firmware.add<Volume>();
    volume.add_file(u"\\seed", blob("0123"));
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_FILE_PROTOCOL* file = nullptr;
    volume.OpenVolume(&volume, &root);
    ASSERT_EQ(root->Open(root, &file, u"\\seed", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    // UEFI takes this position to mean the end of the file, not an offset.
    EXPECT_EQ(file->SetPosition(file, UINT64_MAX), EFI_SUCCESS);
    // Room in the buffer going in, bytes read coming out. Reading at the end is a success with 0
    // bytes, not an error.
    size_t size = 4;
    char buffer[4];
    EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 0);
    // Each handle is closed separately, or its name would be reported as left open.
    file->Close(file);
    root->Close(root);
}

TEST_F(FirmwareTest, TheTpmHasNoPcrAbove23)
{
    auto& tpm = firmware.add<Tpm>();
    const char data[] = "data";
    // PCRs are numbered from 0, so 23 is the last of 24 and 24 the first to refuse.
    for (const u32 pcr : {23u, 24u}) {
        // HeaderSize counts the packed header alone: 4 + 2 + 4 + 4 = 14 bytes.
        const EFI_TCG2_EVENT event{.Size = sizeof(EFI_TCG2_EVENT),
                                   .Header = {.HeaderSize = 14, .HeaderVersion = 1, .PCRIndex = pcr}};
        EXPECT_EQ(tpm.HashLogExtendEvent(&tpm, 0, address_of(data), sizeof data, &event),
                  pcr == 23 ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    }
    // The refused event must not have been recorded.
    EXPECT_EQ(tpm.measurements.size(), 1);
}

struct Sweep : FirmwareTest {
    /// Loses the first block when there is no second.
    static void careless_application()
    {
        void* first = allocate_pool();
        // If this fails, `second` is null and the block in `first` is never freed. If the first
        // allocation fails, there is nothing to lose.
        void* second = first ? allocate_pool() : nullptr;
        if (second) {
            services().FreePool(first);
            services().FreePool(second);
        }
    }
};

TEST_F(Sweep, FailsEachCallInTurnAndFindsALeakOnAnErrorPath)
{
    // Collects the failures that the sweep is meant to cause, so that they do not fail this test.
    testing::TestPartResultArray failures;
    std::vector<size_t> blocks_left;
    {
        // Diverts failures until the end of the block, so the checks after it report normally
        // again.
        const testing::ScopedFakeTestPartResultReporter reporter{&failures};
        EXPECT_EQ(sweep([&] {
                      careless_application();
                      // Counts the blocks at the end of each run, right after the application is
                      // done.
                      blocks_left.push_back(firmware.memory.pool().size());
                  }),
                  2);
    }
    // One entry for each run: the first allocation fails and nothing is held, the second fails and
    // one block is lost, then neither fails and both are freed. The last 0 also shows that the
    // lost block does not carry over.
    EXPECT_THAT(blocks_left, ElementsAre(0, 1, 0));
    // An assertion, because the next line reads the first element.
    ASSERT_GT(failures.size(), 0);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), HasSubstr("16 bytes is leaked"));
}

} // namespace
} // namespace vestrel::fake
