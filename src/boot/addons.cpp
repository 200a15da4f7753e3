// Finds addons, has the firmware verify and load each, and copies out what it carries. None is ever run.
#include "src/boot/addons.h"

#include <algorithm>
#include <optional>

#include "src/boot/cmdline.h"
#include "src/boot/device-path-util.h"
#include "src/boot/efi-log.h"
#include "src/boot/files.h"
#include "src/boot/loaded-image.h"
#include "src/boot/sections.h"
#include "src/boot/secure-boot.h"

namespace vestrel::stub {
namespace {

Result<Vector<String16>> load_addons_from_dir(const File& root, const char16_t* path)
{
    const auto directory = open_directory(root, path);
    if (directory.error() == EFI_NOT_FOUND)
        return Vector<String16>{};
    if (!directory)
        return log_error(directory.error(), "Failed to open addons directory '%ls': %m", path);

    auto names = list_drop_in_files(*directory, u".addon.efi");
    if (!names)
        log_error(names.error(), "Failed to read addons directory of loaded image: %m");
    return names;
}

Result<DevicePath> addon_device_path(EFI_HANDLE device, const String16& path)
{
    return make_file_device_path(TRY(BS->handle_protocol<EFI_DEVICE_PATH>(device)), path.c_str());
}

Result<LoadedImage> load_verified(EFI_HANDLE stub_image, const EFI_DEVICE_PATH* path)
{
    // Without shim's image loader the firmware knows nothing of shim's keys.
    std::optional<SecurityOverride> ask_shim;
    if (shim_lock_present() && !shim_image_loader_present() && secure_boot_is_on())
        ask_shim.emplace(shim_verify_validator, nullptr);
    // Where this fails, the firmware reads the file itself and says what is wrong.
    const Buffer contents = load_file_from_simple_filesystem(path).value_or({});
    return load_image(stub_image, path, contents);
}

/// The sections of an addon that is meant for this kernel. Any other is reported, and gives nothing.
std::optional<UnifiedSections> applicable_sections(Bytes addon, const String16& path,
                                                   const String8& kernel_release)
{
    using enum UnifiedSection;
    const auto image = pe_section_table_from_base(addon);
    if (!image) {
        log_error(
            image.error(),
            "Unable to locate embedded .cmdline/.dtb/.dtbauto/.efifw/.initrd/.ucode sections in %ls, ignoring: %m",
            path);
        return std::nullopt;
    }
    UnifiedSections sections{.memory = image->memory};
    pe_locate_sections(*image, sections);

    if (std::ranges::none_of(std::array{cmdline, dtb, dtbauto, initrd, ucode},
                             [&](auto section) { return sections.has(section); })) {
        log_debug("No applicable .cmdline/.dtb/.dtbauto/.initrd/.ucode sections found in %ls, ignoring.",
                  path);
        return std::nullopt;
    }
    if (sections.has(kernel)) {
        log_error("%ls is a UKI, not an addon, ignoring.", path);
        return std::nullopt;
    }
    if (kernel_release && sections.has(uname) &&
        str8_compare_n(kernel_release, text_in(sections[uname]), sections[uname].size()) != 0) {
        log_error(".uname mismatch between %ls and UKI, ignoring", path);
        return std::nullopt;
    }
    return sections;
}

Result<Buffer> copy_section(Bytes section)
{
    if (section.empty())
        return Buffer{};
    Buffer copy = TRY(Buffer::try_allocate(section.size()));
    copy_bytes(copy, section);
    return copy;
}

/// Takes all that an addon has or, if that is too much for memory, nothing. Its command line waits in
/// `command_lines` to be appended with the others.
Result<> take_contributions(const UnifiedSections& sections, const String16& name, Addons& addons,
                            Vector<String16>& command_lines)
{
    Buffer devicetree = TRY(copy_section(sections.devicetree()));
    Buffer initrd = TRY(copy_section(sections[UnifiedSection::initrd]));
    Buffer ucode = TRY(copy_section(sections[UnifiedSection::ucode]));

    if (String16 text = pe_section_to_str16(sections[UnifiedSection::cmdline]))
        command_lines.push_back(std::move(text));
    const auto add = [&](Vector<NamedAddon>& list, Buffer blob) {
        if (!blob.empty())
            list.push_back({.file_name = str16_dup_n(name), .blob = std::move(blob)});
    };
    add(addons.devicetrees, std::move(devicetree));
    add(addons.initrds, std::move(initrd));
    add(addons.ucodes, std::move(ucode));
    return {};
}

void report_unreadable(EFI_STATUS status, const String16& name, const String16& path)
{
    log_error(status, "Failed to read '%ls' from '%ls', ignoring: %m", name, path);
}

Result<> load_addons_into(EFI_HANDLE stub_image, const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                          const char16_t* directory, const String8& kernel_release, Addons& addons,
                          Vector<String16>& command_lines)
{
    const File root = TRY(open_image_volume(loaded_image));
    if (!root)
        return {};

    for (const String16& name : TRY(load_addons_from_dir(root, directory))) {
        const String16 path = format_to_string16("%ls\\%ls", directory, name);
        const auto device_path = addon_device_path(loaded_image.DeviceHandle, path);
        if (!device_path)
            return log_error(device_path.error(), "Error making device path for %ls: %m", path);

        const auto handle = load_verified(stub_image, device_path->get());
        if (!handle) {
            report_unreadable(handle.error(), name, path);
            continue;
        }
        const auto addon = BS->handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(handle->get());
        if (!addon)
            return log_error(addon.error(), "Failed to find protocol in %ls: %m", path);

        const auto sections = applicable_sections(image_bytes(**addon), path, kernel_release);
        if (!sections)
            continue;
        if (const auto taken = take_contributions(*sections, name, addons, command_lines); !taken)
            report_unreadable(taken.error(), name, path);
    }
    return {};
}

} // namespace

Result<> load_addons(EFI_HANDLE stub_image, const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                     const char16_t* directory, const String8& kernel_release, Addons& addons)
{
    ENSURE(stub_image);
    // Appended in one go: one at a time would copy the line anew for each of many addons.
    Vector<String16> command_lines;
    const auto loaded =
        load_addons_into(stub_image, loaded_image, directory, kernel_release, addons, command_lines);
    cmdline_append_all(addons.command_line, std::span{command_lines});
    return loaded;
}

Result<> measure_addon(const NamedAddon& addon, u32 event_id, const char* kind, MeasurementFlag& parameters)
{
    const auto measured =
        tpm_log_tagged_event(pcr::kernel_parameters, addon.blob, event_id, addon.file_name.c_str());
    parameters.combine(measured.value_or(false));
    if (!measured)
        return log_error(measured.error(), "Unable to extend PCR %i with %s addon '%ls': %m",
                         pcr::kernel_parameters, kind, addon.file_name);
    return {};
}

} // namespace vestrel::stub
