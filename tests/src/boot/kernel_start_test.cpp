// The checks on the kernel image, both roads into it, and the initrd service.
#include "efi/include/handoff.h"
#include "src/boot/initrd.h"
#include "src/boot/linux.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/security.h"
#include "tests/src/boot/fixture.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::blob;
using fake::Blob;
using fake::from_hex;

class KernelStart : public StubTest {
protected:
    EFI_STATUS start(const PeFile& image = kernel_file())
    {
        file = image.bytes();
        return linux_exec(firmware.image.handle, u"quiet", file, initrd);
    }

    static PeFile nx_kernel()
    {
        PeFile image = kernel_file();
        image.header.OptionalHeader.DllCharacteristics = IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
        return image;
    }

    static PeFile compat_kernel(std::string_view entries)
    {
        PeFile image = kernel_file().add(".compat", from_hex(entries));
        image.header.FileHeader.Machine = 0;
        // The list is read at its virtual address before the image is laid out.
        image.sections[2].VirtualAddress = image.sections[2].PointerToRawData;
        return image;
    }

    /// Secure Boot under a shim that has only its lock protocol.
    fake::SecurityPolicy& add_old_shim()
    {
        firmware.variables.set_secure_boot(true);
        firmware.add<fake::ShimLock>();
        return firmware.add<fake::SecurityPolicy>();
    }

    Blob file;
    const Blob initrd = blob("initrd");
};

TEST_F(KernelStart, OnItsOwnRoadTheStubBecomesTheKernelImageForAWhile)
{
    PeFile image = kernel_file().add(".bss", Blob(0x100, 0xff));
    image.sections[2].SizeOfRawData = 0;
    image.header.OptionalHeader.SectionAlignment = 0x10000;
    firmware.image.set_load_options(u"the stub's own");
    const EFI_LOADED_IMAGE_PROTOCOL before = firmware.image;

    kernel.while_running = [&] {
        const Bytes memory{static_cast<const u8*>(firmware.image.ImageBase), firmware.image.ImageSize};
        const u64 base = address_of(memory.data());
        EXPECT_EQ(base % 0x10000, 0);
        EXPECT_THAT(firmware.memory.allocated_pages(),
                    ElementsAre(FieldsAre(base, 4, EfiLoaderCode, _, _, _)));
        EXPECT_THAT(firmware.synced_code, ElementsAre(fake::AddressRange{base, 0x4000}));
        EXPECT_THAT(memory.subspan(0x1000, 0x1000), Each(0xc0));
        EXPECT_THAT(memory.subspan(0x2000, 0x200), Each(0xda));
        EXPECT_THAT(memory.subspan(0x2200, 0x200), Each(0));
        EXPECT_THAT(memory.subspan(0x3000, 0x100), Each(0));

        Blob range = from_hex("02000000");
        fake::append(range, bytes_of(std::array{address_of(file.data()), address_of(&file.back())}));
        EXPECT_EQ(fake::DevicePath{firmware.image.FilePath}, fake::DevicePath{}.node(1, 3, range));
    };
    EXPECT_EQ(start(image), StandInKernel::exit_status);

    ASSERT_TRUE(kernel.received);
    EXPECT_THAT(*kernel.received, FieldsAre(firmware.image.handle, _, kernel_entry, u"quiet", initrd));
    EXPECT_EQ(firmware.image.ImageBase, before.ImageBase);
    EXPECT_EQ(firmware.image.ImageSize, before.ImageSize);
    EXPECT_EQ(firmware.image.FilePath, before.FilePath);
    EXPECT_EQ(firmware.image.LoadOptions, before.LoadOptions);
    EXPECT_EQ(firmware.image.LoadOptionsSize, before.LoadOptionsSize);
    EXPECT_THAT(logged(), ElementsAre(kernel_returned));
}

TEST_F(KernelStart, AWarningIsLeftOnTheScreenBeforeTheKernelRuns)
{
    PeFile image = kernel_file();
    image.header.OptionalHeader.SectionAlignment = 0x1800;
    kernel.while_running = [&] { EXPECT_THAT(firmware.clock.stalls, ElementsAre(2'500'000)); };
    EXPECT_EQ(start(image), StandInKernel::exit_status);
    EXPECT_THAT(logged(),
                ElementsAre("PE SectionAlignment 6144 is not a power of 2, falling back to page alignment.",
                            kernel_returned));
}

TEST_F(KernelStart, RefusesBadHeaders)
{
    const struct {
        void (*spoil)(PeHeader&);
        EFI_STATUS status = EFI_LOAD_ERROR;
        const char* message = "Bad kernel image: Load error";
    } cases[] = {
        {[](PeHeader& pe) { pe.Signature = 0x4551; }},
        {[](PeHeader& pe) { pe.FileHeader.Machine = 0x8664; }},
        {[](PeHeader& pe) { pe.FileHeader.NumberOfSections = 0; }},
        {[](PeHeader& pe) { pe.FileHeader.SizeOfOptionalHeader = 159; }},
        {[](PeHeader& pe) { pe.OptionalHeader.Magic = 0x107; }},
        {[](PeHeader& pe) { pe.OptionalHeader.Magic = 0x10b; }},
        {[](PeHeader& pe) { pe.OptionalHeader.pe32_plus.NumberOfRvaAndSizes = 5; }},
        {[](PeHeader& pe) { pe.OptionalHeader.AddressOfEntryPoint = 0x3000; }},
        {[](PeHeader& pe) { pe.OptionalHeader.AddressOfEntryPoint = 0; }},
        {[](PeHeader& pe) { pe.OptionalHeader.MajorImageVersion = 0; }, EFI_UNSUPPORTED,
         "Bad kernel image: Unsupported"},
        {[](PeHeader& pe) { pe.FileHeader.Machine = 0; }, EFI_UNSUPPORTED, "Bad kernel image: Unsupported"},
        {[](PeHeader& pe) { pe.OptionalHeader.SizeOfImage = UINT32_MAX; }, EFI_OUT_OF_RESOURCES,
         "Bad kernel image: Out of resources"},
        {[](PeHeader& pe) { pe.FileHeader.NumberOfSections = 0xffff; }, EFI_LOAD_ERROR,
         "Cannot read sections: Load error"},
        {[](PeHeader& pe) { pe.OptionalHeader.pe32_plus.DataDirectory[5].Size = 8; }, EFI_LOAD_ERROR,
         "Inner kernel image contains base relocations, which we do not support."},
        {[](PeHeader& pe) {
             pe.OptionalHeader.Magic = 0x10b;
             pe.OptionalHeader.pe32 = {.NumberOfRvaAndSizes = 16};
             pe.OptionalHeader.pe32.DataDirectory[5].Size = 8;
         },
         EFI_LOAD_ERROR, "Inner kernel image contains base relocations, which we do not support."},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(&item - cases);
        start_afresh();
        PeFile image = kernel_file();
        item.spoil(image.header);
        EXPECT_EQ(start(image), item.status);
        EXPECT_THAT(logged(), ElementsAre(item.message));
    }
}

TEST_F(KernelStart, RefusesEveryTruncatedImage)
{
    const Blob whole = kernel_file().bytes();
    for (size_t size = 1; size < whole.size(); size += size < 0x200 ? 1 : 0x1ff) {
        const Blob cut = blob(Bytes{whole}.first(size));
        EXPECT_EQ(linux_exec(firmware.image.handle, nullptr, cut, {}), EFI_LOAD_ERROR) << size;
    }
}

TEST_F(KernelStart, RefusesSectionsThatDoNotFit)
{
    const std::pair<PeSectionHeader, const char*> cases[] = {
        {{.PointerToRelocations = 1},
         "Inner kernel image contains sections with relocations, which we do not support."},
        {{.VirtualAddress = UINT32_MAX, .SizeOfRawData = 1},
         "Invalid PE section, SizeOfRawData + VirtualAddress, overflows"},
        {{.VirtualAddress = 0x3000, .SizeOfRawData = 1}, "Section would write outside of memory"},
        {{.VirtualSize = 1, .SizeOfRawData = 2},
         "Invalid PE section, raw data size is greater than virtual size"},
        {{.VirtualSize = UINT32_MAX, .VirtualAddress = 1, .SizeOfRawData = 1},
         "Invalid PE section, VirtualSize + VirtualAddress overflows"},
        {{.VirtualSize = 0x1001, .VirtualAddress = 0x2000},
         "Section virtual size would write outside of memory"},
        {{.VirtualSize = 1, .SizeOfRawData = 1, .PointerToRawData = UINT32_MAX},
         "Invalid PE section, PointerToRawData + SizeOfRawData overflows"},
        {{.VirtualSize = 1, .SizeOfRawData = 1, .PointerToRawData = 0x1a00},
         "Invalid PE section, raw data extends outside of file"},
    };
    for (const auto& [section, message] : cases) {
        start_afresh();
        PeFile image = kernel_file();
        image.sections[1] = section;
        EXPECT_EQ(start(image), EFI_LOAD_ERROR);
        EXPECT_THAT(logged(), ElementsAre(message));
    }
}

TEST_F(KernelStart, AnImageForNoMachineIsEnteredWhereItsCompatSectionSays)
{
    EXPECT_EQ(start(compat_kernel("01086486 30100000  020a64aa 40100000 0000  010864aa 20100000")),
              StandInKernel::exit_status);
    EXPECT_EQ(kernel.received.value().entry, 0x1020);

    for (const char* entries : {"01086486 20100000", "00080000 00000000  010864aa 20100000",
                                "010064aa 20100000", "010964aa 20100000", "010864aa 00000000"})
        EXPECT_EQ(start(compat_kernel(entries)), EFI_UNSUPPORTED) << entries;
    EXPECT_EQ(start(compat_kernel("010864aa 00400000")), EFI_LOAD_ERROR);
}

TEST_F(KernelStart, CodeIsReadOnlyAndExecutableOnlyWhereTheImageDeclaresIt)
{
    firmware.add<fake::MemoryAttributes>();
    firmware.memory.fresh_page_access = EFI_MEMORY_XP;
    std::vector<u64> access;
    kernel.while_running = [&] {
        for (const u64 offset : {0x1000, 0x2000})
            access.push_back(
                firmware.memory.region_at(address_of(firmware.image.ImageBase) + offset)->access);
    };
    PeFile overlapping = nx_kernel();
    overlapping.sections[1].VirtualAddress = 0x1800;

    for (const PeFile& image : {nx_kernel(), overlapping, kernel_file()})
        EXPECT_EQ(start(image), StandInKernel::exit_status);
    EXPECT_THAT(access, ElementsAre(EFI_MEMORY_RO, EFI_MEMORY_XP, EFI_MEMORY_RO, EFI_MEMORY_XP, EFI_MEMORY_XP,
                                    EFI_MEMORY_XP));
}

TEST_F(KernelStart, AttributeFailuresAreReportedAndReadOnlyPagesNeverFreed)
{
    const struct {
        const char* call;
        size_t occurrence;
        const char* message;
    } cases[] = {
        {"SetMemoryAttributes", 1, "Cannot make kernel image read-only: Device error"},
        {"ClearMemoryAttributes", 1, "Cannot make kernel image executable: Device error"},
        {"SetMemoryAttributes", 2, "Cannot make kernel image non-executable: Device error"},
        {"ClearMemoryAttributes", 2, "Cannot make kernel image writable: Device error"},
    };
    for (const auto& [call, occurrence, message] : cases) {
        start_afresh();
        firmware.add<fake::MemoryAttributes>();
        firmware.calls.fail(call, EFI_DEVICE_ERROR, occurrence);
        const bool on_the_way_out = occurrence == 2;
        EXPECT_EQ(start(nx_kernel()), on_the_way_out ? StandInKernel::exit_status : EFI_DEVICE_ERROR);
        EXPECT_EQ(logged().back(), message);
        EXPECT_EQ(firmware.memory.allocated_pages().empty(), !on_the_way_out);
        firmware.memory.free_everything();
    }
}

TEST_F(KernelStart, TheFirmwareRoadIsForSecureBootUnderShim)
{
    const struct {
        bool secure_boot, lock, image_loader, security2, firmware_road;
    } cases[] = {
        {true, true, false, true, true},   {true, false, true, false, true},
        {true, true, false, false, false}, {true, false, false, true, false},
        {false, true, true, true, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(&item - cases);
        start_afresh();
        auto& policy = add_old_shim();
        firmware.variables.set_secure_boot(item.secure_boot);
        if (!item.lock)
            firmware.handles.remove(SHIM_LOCK_PROTOCOL::guid);
        if (!item.security2)
            firmware.handles.remove(EFI_SECURITY2_ARCH_PROTOCOL::guid);
        if (item.image_loader) {
            firmware.add<fake::ShimImageLoader>();
            policy.trusts = [&](Bytes) { return !policy.is_hooked(); };
        }
        kernel.while_running = [&] { EXPECT_FALSE(policy.is_hooked()); };

        EXPECT_EQ(start(), StandInKernel::exit_status);
        ASSERT_TRUE(kernel.received);
        EXPECT_EQ(kernel.received->handle != firmware.image.handle, item.firmware_road);
        EXPECT_THAT(*kernel.received, FieldsAre(_, _, _, u"quiet", initrd));
        EXPECT_THAT(logged(),
                    ElementsAre(item.firmware_road ? "Error starting kernel image with shim: No response"
                                                   : kernel_returned));
    }
}

TEST_F(KernelStart, TheHooksVouchForNothingThatOnlyLooksLikeTheKernel)
{
    const auto& policy = add_old_shim();
    const EFI_DEVICE_PATH* genuine = nullptr;
    firmware.calls.before("LoadImage", [&] {
        for (const auto& [address, block] : firmware.memory.pool())
            genuine = block.size == 28 ? static_cast<const EFI_DEVICE_PATH*>(address) : genuine;
        const fake::DevicePath same_path{genuine};
        const Blob same_file = file;
        EXPECT_EQ(policy.FileAuthenticationState(&policy, 0, genuine), EFI_SUCCESS);
        EXPECT_EQ(policy.FileAuthenticationState(&policy, 0, same_path.get()), policy.refusal);
        EXPECT_EQ(policy.FileAuthentication(&policy, same_path.get(), file.data(), file.size(), false),
                  policy.refusal);
        EXPECT_EQ(policy.FileAuthentication(&policy, genuine, same_file.data(), file.size(), false),
                  policy.refusal);
        EXPECT_EQ(policy.FileAuthentication(&policy, genuine, file.data(), file.size() - 1, false),
                  policy.refusal);
    });

    PeFile relocatable = kernel_file();
    relocatable.header.OptionalHeader.pe32_plus.DataDirectory[5].Size = 8;
    EXPECT_EQ(start(relocatable), StandInKernel::exit_status);
    EXPECT_TRUE(genuine);
}

TEST_F(KernelStart, TheFirmwareRoadUnloadsARefusedImageAndEntersAForeignOneItself)
{
    auto& policy = add_old_shim();
    firmware.images.on_start = [](fake::Image&) { return EFI_UNSUPPORTED; };
    EXPECT_EQ(start(compat_kernel("010864aa 20100000")), StandInKernel::exit_status);
    EXPECT_EQ(kernel.received.value().entry, 0x1020);

    firmware.add<fake::ShimImageLoader>();
    policy.refusal = EFI_SECURITY_VIOLATION;
    EXPECT_EQ(start(), EFI_LOAD_ERROR);
    EXPECT_EQ(logged().back(), "Error loading inner kernel with shim: Load error");
}

TEST_F(KernelStart, TheInitrdServiceChecksItsCaller)
{
    const InitrdRegistration registration = must(initrd_register(initrd));
    auto* service = firmware.handles.find<EFI_LOAD_FILE2_PROTOCOL>(registration->handle);
    const auto* path = firmware.handles.find<EFI_DEVICE_PATH>(registration->handle);
    EXPECT_EQ(blob(Bytes{&path->Type, 24}),
              from_hex("04031400 27e46855 fc683d4f ac74ca55 5231cc68 7fff0400"));

    Blob buffer(8, '-');
    size_t size = buffer.size();
    EXPECT_EQ(service->LoadFile(service, nullptr, false, &size, buffer.data()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(service->LoadFile(service, path, false, nullptr, buffer.data()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(service->LoadFile(service, path, true, &size, buffer.data()), EFI_UNSUPPORTED);
    EXPECT_EQ(service->LoadFile(service, path, false, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(service->LoadFile(service, path, false, &--size, buffer.data()), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer, blob("--------"));
    size = buffer.size();
    EXPECT_EQ(service->LoadFile(service, path, false, &size, buffer.data()), EFI_SUCCESS);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(buffer, blob("initrd--"));
}

TEST_F(KernelStart, GivesUpOnAnInitrdPathThatKeepsComingBack)
{
    firmware.calls.before("LocateDevicePath", [&] { firmware.add<fake::OfferedInitrd>(blob("other")); });
    EXPECT_EQ(start(), EFI_DEVICE_ERROR);
    EXPECT_EQ(firmware.calls.count("UninstallMultipleProtocolInterfaces"), 16);
    EXPECT_THAT(logged(), ElementsAre("Error registering initrd: Device error"));
    EXPECT_EQ(firmware.image.ImageBase, nullptr);
}

} // namespace
} // namespace vestrel::stub
