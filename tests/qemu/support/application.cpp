// Reading files and loading images from an application's own volume.
#include "tests/qemu/support/application.h"

#include <algorithm>

namespace vestrel::efi {

// Finds the volume that the application came from through the DeviceHandle of its own loaded
// image. read_file opens the file system on that handle and copies a file into pool memory from
// allocate. load_image extends the handle's device path by a file node and gives the result to the
// firmware. A firmware call that fails ends the method through TRY.
Result<EFI_HANDLE> Application::own_device() const
{
    return TRY(boot_.handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(handle_))->DeviceHandle;
}

// The extra byte lies outside the returned view and keeps the request above zero for an empty
// file.
Result<MutableBytes> Application::allocate(size_t size) const
{
    void* block = nullptr;
    TRY(boot_.AllocatePool(EfiBootServicesData, size + 1, &block));
    return MutableBytes{static_cast<u8*>(block), size};
}

Result<MutableBytes> Application::read_file(const char16_t* path) const
{
    auto* volume = TRY(boot_.handle_protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(TRY(own_device())));
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_FILE_PROTOCOL* file = nullptr;
    TRY(volume->OpenVolume(volume, &root));
    TRY(root->Open(root, &file, path, EFI_FILE_MODE_READ, 0));

    alignas(EFI_FILE_INFO) u8 info[1024];
    // Serves three calls in turn: the room for the info, the file's length, and the count for
    // Read.
    size_t size = sizeof(info);
    TRY(file->GetInfo(file, &EFI_FILE_INFO::guid, &size, info));
    size = *read_at<u64>(info, offsetof(EFI_FILE_INFO, FileSize));
    const MutableBytes contents = TRY(allocate(size));
    TRY(file->Read(file, &size, contents.data()));
    return contents;
}

Result<EFI_HANDLE> Application::load_image(std::u16string_view path) const
{
    const auto* device =
        reinterpret_cast<const u8*>(TRY(boot_.handle_protocol<EFI_DEVICE_PATH>(TRY(own_device()))));
    const auto node_at = [device](size_t offset) {
        return reinterpret_cast<const EFI_DEVICE_PATH*>(device + offset);
    };
    // Stops at the end node without counting it, since the file node has to go before the end.
    size_t device_size = 0;
    while (node_at(device_size)->Type != END_DEVICE_PATH_TYPE)
        device_size += node_at(device_size)->Length;

    const char16_t terminator = 0;
    // For \EFI\Linux\vestrel.efi, 22 units long, this is 4 + 44 + 2 = 50 bytes.
    const u16 node_size = sizeof(EFI_DEVICE_PATH) + bytes_in(path).size() + sizeof(terminator);
    const EFI_DEVICE_PATH node{MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, node_size};
    u8* whole = TRY(allocate(device_size + node_size + sizeof(device_path_end_node))).data();
    u8* next = whole;
    for (const Bytes part : {Bytes{device, device_size}, bytes_of(node), bytes_in(path), bytes_of(terminator),
                             bytes_of(device_path_end_node)})
        next = std::copy(part.begin(), part.end(), next);

    EFI_HANDLE image = nullptr;
    // Without a source buffer the firmware reads the file itself, by the path.
    TRY(boot_.LoadImage(false, handle_, reinterpret_cast<EFI_DEVICE_PATH*>(whole), nullptr, 0, &image));
    return image;
}

} // namespace vestrel::efi
