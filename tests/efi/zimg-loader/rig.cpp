// The host's side of efi/zimg-loader/link_seam.h, and the machines that the loader's tests and fuzzers share.
#include "tests/efi/zimg-loader/rig.h"

#include <libfdt.h>

#include "efi/include/devicetree.h"
#include "efi/zimg-loader/entry.h"
#include "efi/zimg-loader/link_seam.h"
#include "efi/zimg-loader/options.h"
#include "tests/efi/zimg-loader/logs.h"
#include "tests/firmware/display.h"
#include "tests/firmware/platform.h"
#include "tests/firmware/security.h"
#include "tests/firmware/smbios.h"
#include "tools/vestrel-pack/kernel.h"

namespace vestrel::zimg {
namespace {

test::Rig* current_rig = nullptr;

} // namespace

Payload embedded_payload()
{
    return {current_rig->payload, test::Rig::code_size};
}

void branch_to_kernel(u64 entry, u64 devicetree)
{
    if (!fake::Firmware::current().boot_services_ended())
        fake::violation("the kernel is entered before the exit from boot services");
    current_rig->entry = {entry, devicetree};
    fake::Firmware::current().leave();
}

namespace test {
namespace {

DevicePath second_volume_path()
{
    return DevicePath{}.node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, pattern(sizeof(EFI_GUID)));
}

EFI_DEVICE_PATH* convert_text_to_path(const char16_t* characters)
{
    if (enter("ConvertTextToDevicePath") != EFI_SUCCESS)
        return nullptr;

    constexpr std::u16string_view volume_prefix = u"fs1:";
    const std::u16string_view text = characters;
    DevicePath path = DevicePath{}.file(text);
    if (text == volume_prefix)
        path = second_volume_path().cdrom(0);
    else if (text.starts_with(volume_prefix))
        path = second_volume_path().file(text.substr(volume_prefix.size()));

    const Blob bytes = joined({blob(path.nodes()), blob(bytes_of(device_path_end_node))});
    return static_cast<EFI_DEVICE_PATH*>(fake::Firmware::current().memory.pool_copy_of(bytes));
}

} // namespace

Blob joined(std::initializer_list<Blob> parts)
{
    Blob whole;
    for (const Blob& part : parts)
        append(whole, part);
    return whole;
}

Blob pattern(size_t size, u8 start)
{
    Blob bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(start + i % 251);
    return bytes;
}

Blob source_devicetree(const std::string& model)
{
    Blob tree(512);
    fdt_create_empty_tree(tree.data(), static_cast<int>(tree.size()));
    fdt_add_mem_rsv(tree.data(), 0x4800'0000, 0x1000);
    fdt_add_mem_rsv(tree.data(), 0x4900'0000, 0x1000);
    fdt_setprop_string(tree.data(), 0, "model", model.c_str());
    fdt_setprop_string(tree.data(), fdt_add_subnode(tree.data(), 0, "chosen"), "stdout-path", "serial0");
    return tree;
}

Blob overlapping_devicetree()
{
    Blob tree(0x100, 0x5a);
    const be32 header[] = {0xd00dfeed, 0x100, 0x60, 0xa8, 0x31, 17, 16, 0, 0, 0};
    std::ranges::copy(bytes_of(header), tree.begin());
    return tree;
}

PathFromText::PathFromText()
    : EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL{.ConvertTextToDevicePath = convert_text_to_path},
      volume(second_volume_path())
{
    fake::Firmware::current().handles.install<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL>(this);
}

Rig::Rig(fake::Firmware& firmware) : firmware_(firmware)
{
    static const Blob compressed = *pack::gzip(kernel_image());
    payload = compressed;
    current_rig = this;
    zimg::firmware = {.system_table = &firmware.system_table};
    options = {};
}

Rig::~Rig()
{
    current_rig = nullptr;
}

const Blob& Rig::kernel_image()
{
    static const Blob image = pattern(image_size);
    return image;
}

void Rig::add_processor(u32 id, std::optional<std::string_view> version)
{
    Blob fields(0x1a - sizeof(SmbiosHeader));
    write_at(fields, 0x08 - sizeof(SmbiosHeader), id);
    write_at<u8>(fields, 0x10 - sizeof(SmbiosHeader), version ? 2 : 0);
    firmware_.add<SmbiosService>(std::vector{
        smbios_baseboard("eMAG", "eMAG"), smbios_structure(4, fields, {"socket", version.value_or("eMAG")})});
}

namespace {

// Together they outgrow the first granule.
Blob a_img()
{
    return pattern(100);
}

Blob b_img()
{
    return blob(Bytes{Rig::kernel_image()}.first(64 * KiB));
}

} // namespace

Blob Rig::initrd_of_files()
{
    return joined({a_img(), b_img()});
}

void Rig::add_everything()
{
    Volume& volume = firmware_.add<Volume>();
    volume.add_file(u"a.img", a_img());
    volume.add_file(u"b.img", b_img());
    volume.add_file(u"board.dtb", source_devicetree("file"));
    firmware_.add<PathFromText>();

    firmware_.add<Tpm>().event_logs[2] = log_of({spec_id_entry(), agile_entry("measured")});
    firmware_.add_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, final_events_table(1, agile_entry("measured")));
    firmware_.add<Rng>();
    firmware_.variables.set(LINUX_EFI_RANDOM_SEED_TABLE_GUID, u"RandomSeed", pattern(16));
    firmware_.add_table(LINUX_EFI_RANDOM_SEED_TABLE_GUID, joined({from_hex("20000000"), pattern(32)}));
    firmware_.add_table(EFI_DTB_TABLE_GUID, source_devicetree("firmware"));
    firmware_.variables.set_secure_boot(false);

    firmware_.add<MemoryAttributes>();
    firmware_.add<Graphics>(std::vector{video_mode(64, 48), video_mode(800, 600)});
    firmware_.add<PciFunction>(PciFunction::Identity{.class_code = 0x0604, .command = 0x7});
    firmware_.add<PciFunction>(PciFunction::Identity{.class_code = 0x0200, .bus = 1});
    add_processor(0x0a16'0001);
}

Outcome Rig::boot()
{
    return firmware_.run([this] { return zimg_efi_entry(firmware_.image.handle, &firmware_.system_table); });
}

std::optional<Blob> Rig::property(const char* path, const char* name) const
{
    const void* tree = pointer_to(entry.value().devicetree);
    int size = 0;
    const auto* value = static_cast<const u8*>(fdt_getprop(tree, fdt_path_offset(tree, path), name, &size));
    return value ? std::optional{Blob(value, value + size)} : std::nullopt;
}

std::optional<Blob> Rig::initrd() const
{
    const auto* table = find_config_table<InitrdTable>(LINUX_EFI_INITRD_MEDIA_GUID);
    return table ? std::optional{blob(Bytes{pointer_to<u8>(table->base), table->size})} : std::nullopt;
}

} // namespace test
} // namespace vestrel::zimg
