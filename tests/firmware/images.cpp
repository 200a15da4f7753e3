// The image services.
#include "tests/firmware/images.h"

#include "efi/include/pe.h"
#include "efi/include/security.h"
#include "tests/firmware/firmware.h"
#include "tests/firmware/volume.h"

namespace vestrel::fake {
namespace {

/// The file that a device path names; null if there is none.
const Blob* find_file(const EFI_DEVICE_PATH* path)
{
    // `locate_device_path` moves the local `path` past the volume's own device path, so the node
    // tested and read afterwards is the one behind it.
    Handles& handles = Firmware::current().handles;
    EFI_HANDLE device = nullptr;
    if (!path ||
        handles.locate_device_path(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::guid, &path, &device) != EFI_SUCCESS ||
        !path->is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP))
        return nullptr;

    // The node's length counts its own header of four bytes: a `Length` of 30 leaves 26 bytes, or
    // 13 characters. The name is copied out because a node need not be aligned for `char16_t`.
    std::u16string name((path->Length - sizeof *path) / sizeof(char16_t), u'\0');
    __builtin_memcpy(name.data(), path + 1, name.size() * sizeof(char16_t));
    const Node* file =
        static_cast<Volume*>(handles.find<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(device))->find(name.c_str());
    return file ? &file->contents : nullptr;
}

// Asks the newer protocol alone if both are installed. The older one is given just the path, not
// the bytes or the boot policy. With neither present, every file passes.
EFI_STATUS authenticate(const EFI_DEVICE_PATH* path, Bytes file, BOOLEAN boot_policy)
{
    const Handles& handles = Firmware::current().handles;
    if (const auto* security2 = handles.find<EFI_SECURITY2_ARCH_PROTOCOL>())
        TRY(security2->FileAuthentication(security2, path, file.data(), file.size(), boot_policy));
    else if (const auto* security = handles.find<EFI_SECURITY_ARCH_PROTOCOL>())
        TRY(security->FileAuthenticationState(security, 0, path));
    return EFI_SUCCESS;
}

bool copy_range(Bytes file, u64 from, MutableBytes image, u64 to, u64 size)
{
    const auto source = slice(file, from, size);
    const auto target = slice(image, to, size);
    if (source && target)
        std::ranges::copy(*source, target->begin());
    return source && target;
}

} // namespace

// The protocol type is spelled out so that `this` becomes a pointer to the base before it turns
// into `void*`, because `find` casts back to that base. Destroying an image leaves its handle
// installed; `unload_image` is what removes it.
Image::Image()
    : EFI_LOADED_IMAGE_PROTOCOL{.Revision = 0x1000,
                                .SystemTable = &Firmware::current().system_table,
                                .ImageCodeType = EfiLoaderCode,
                                .ImageDataType = EfiLoaderData},
      handle(Firmware::current().handles.install<EFI_LOADED_IMAGE_PROTOCOL>(this))
{}

// Checks the headers, then copies them and each section to their places in a buffer of
// `SizeOfImage` bytes. No relocation is applied. Members change only at the end, so a refused file
// leaves the image as it was.
EFI_STATUS Image::load(Bytes file)
{
    const auto dos = read_at<DosHeader>(file);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return EFI_UNSUPPORTED;
    const auto pe = read_at<PeHeader>(file, dos->e_lfanew);
    if (!pe || pe->Signature != IMAGE_NT_SIGNATURE ||
        pe->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return EFI_UNSUPPORTED;
    // Applications and drivers; whatever else a PE file can be is no UEFI image.
    constexpr u16 first_uefi_subsystem = 10;
    constexpr u16 last_uefi_subsystem = 12;
    if (pe->OptionalHeader.Subsystem < first_uefi_subsystem ||
        pe->OptionalHeader.Subsystem > last_uefi_subsystem)
        return EFI_UNSUPPORTED;
    if (pe->OptionalHeader.SizeOfImage > Firmware::current().memory.pool_limit)
        return EFI_OUT_OF_RESOURCES;

    Blob image(pe->OptionalHeader.SizeOfImage);
    if (image.empty() || !copy_range(file, 0, image, 0, pe->OptionalHeader.SizeOfHeaders))
        return EFI_LOAD_ERROR;
    for (u64 i = 0; i < pe->FileHeader.NumberOfSections; ++i) {
        // The smaller of the two sizes is copied: 0x600 raw bytes with a virtual size of 0x512
        // give 0x512, while 0x200 raw bytes with a virtual size of 0x1000 give 0x200.
        const auto section = read_at<PeSectionHeader>(file, dos->e_lfanew + pe->section_table_offset() +
                                                                i * sizeof(PeSectionHeader));
        if (!section || !copy_range(file, section->PointerToRawData, image, section->VirtualAddress,
                                    std::min(u32{section->SizeOfRawData}, u32{section->VirtualSize})))
            return EFI_LOAD_ERROR;
    }
    set_contents(std::move(image));
    machine = pe->FileHeader.Machine;
    return EFI_SUCCESS;
}

void Image::set_contents(Blob contents)
{
    contents_ = std::move(contents);
    ImageBase = contents_.data();
    ImageSize = contents_.size();
}

void Image::set_file_path(const DevicePath& path)
{
    file_path_ = path;
    FilePath = file_path_.get();
}

void Image::set_load_options(Blob options)
{
    load_options_ = std::move(options);
    LoadOptions = load_options_.data();
    LoadOptionsSize = load_options_.size();
}

EFI_STATUS Images::load_image(BOOLEAN boot_policy, EFI_HANDLE parent, const EFI_DEVICE_PATH* path,
                              const void* source, size_t size, EFI_HANDLE* handle)
{
    if (!parent || !Firmware::current().handles.find<EFI_LOADED_IMAGE_PROTOCOL>(parent))
        return EFI_INVALID_PARAMETER;
    // A source buffer takes precedence: the path is then not looked up, and serves only the
    // authentication and the image's record of where it came from.
    const Blob* stored = source ? nullptr : find_file(path);
    if (!source && !stored)
        return EFI_NOT_FOUND;
    const Bytes file = stored ? Bytes{*stored} : Bytes{static_cast<const u8*>(source), size};

    // With this one refusal the image is loaded all the same, and the caller has to unload it.
    const EFI_STATUS verdict = authenticate(path, file, boot_policy);
    if (verdict != EFI_SECURITY_VIOLATION)
        TRY(verdict);

    // A list element stays at its address, which the installed protocol points to. If loading
    // fails, `unload_image` takes both the element and its handle away again, and `image` must not
    // be touched after that.
    Image& image = loaded.emplace_back();
    if (const EFI_STATUS status = image.load(file); status != EFI_SUCCESS) {
        unload_image(image.handle);
        return status;
    }
    image.ParentHandle = parent;
    image.load_status = verdict;
    if (path) {
        // The image names its device by handle, and its file by what lies beyond that device's path.
        const EFI_DEVICE_PATH* file_path = path;
        EFI_HANDLE device = nullptr;
        if (Firmware::current().handles.locate_device_path(&EFI_DEVICE_PATH::guid, &file_path, &device) ==
            EFI_SUCCESS)
            image.DeviceHandle = device;
        else
            file_path = path;
        image.set_file_path(DevicePath{file_path});
    }
    *handle = image.handle;
    // Either success or the security violation; `*handle` is set for both.
    return verdict;
}

EFI_STATUS Images::start_image(EFI_HANDLE handle, size_t*, char16_t**)
{
    const auto found = std::ranges::find(loaded, handle, &Image::handle);
    if (found == loaded.end() || found->started)
        return EFI_INVALID_PARAMETER;
    // This refusal and the next leave the image loaded and not marked as started, so it still has
    // to be unloaded by the caller.
    TRY(found->load_status);
    // Loaded it is, but this processor cannot run it.
    if (found->machine != IMAGE_FILE_MACHINE_ARM64)
        return EFI_UNSUPPORTED;
    // Set before the image runs, so that starting it again from within `on_start` is refused.
    found->started = true;
    // The image may unload itself while it runs, so `found` is not used after this call. Its
    // handle is noted as finished before the unloading, which then answers such a case without a
    // violation.
    const EFI_STATUS status = on_start(*found);
    // An application is unloaded once it returns, whatever it returned.
    finished_.push_back(handle);
    unload_image(handle);
    return status;
}

EFI_STATUS Images::unload_image(EFI_HANDLE handle)
{
    // `start_image` notes the handle as finished while the image is still listed, so the count is
    // needed to let its own unloading through.
    if (has_finished(handle) && std::ranges::count(loaded, handle, &Image::handle) == 0)
        return EFI_INVALID_PARAMETER;
    if (loaded.remove_if([=](const Image& image) { return image.handle == handle; }) == 0) {
        violation("UnloadImage of an image that is not loaded");
        return EFI_INVALID_PARAMETER;
    }
    Firmware::current().handles.remove(handle);
    return EFI_SUCCESS;
}

} // namespace vestrel::fake
