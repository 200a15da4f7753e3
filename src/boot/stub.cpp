// The road of a boot through the stub. Only the kernel itself is essential: any other step that fails is
// reported and left out.
#include "src/boot/stub.h"

#include "src/boot/addons.h"
#include "src/boot/boot-secret.h"
#include "src/boot/cmdline.h"
#include "src/boot/console.h"
#include "src/boot/devicetree.h"
#include "src/boot/efi-log.h"
#include "src/boot/export-vars.h"
#include "src/boot/files.h"
#include "src/boot/initrd-assembly.h"
#include "src/boot/linux.h"
#include "src/boot/measure-smbios.h"
#include "src/boot/random-seed.h"
#include "src/boot/sections.h"
#include "src/boot/smbios.h"
#include "src/boot/splash.h"
#include "src/boot/stack-guard.h"
#include "src/fundamental/sha256.h"

namespace vestrel::stub {
namespace {

constexpr u32 profile_event_id = 0x13aed6db;
constexpr u32 devicetree_addon_event_id = 0x6c46f751;

Result<UnifiedSections> find_sections(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, u32 profile)
{
    const auto image = pe_section_table_from_base(image_bytes(loaded_image));
    if (!image)
        return log_error(image.error(), "Unable to locate PE section table: %m");

    UnifiedSections sections{.memory = image->memory};
    if (const auto found = pe_locate_profile_sections(*image, base_profile, sections); !found)
        return log_error(found.error(), "Unable to locate embedded base PE sections: %m");
    if (profile != base_profile) {
        // Profile 0 is the default, so an image without profiles has it too.
        if (const auto found = pe_locate_profile_sections(*image, profile, sections); !found && profile != 0)
            return log_error(found.error(), "Unable to locate embedded per-profile PE sections: %m");
    }

    if (!sections.has(UnifiedSection::kernel))
        return log_error(EFI_NOT_FOUND, "Image lacks .linux section.");
    return sections;
}

void measure_profile(u32 profile, MeasurementFlag& parameters)
{
    if (profile == 0)
        return;
    const String16 text = format_to_string16("%u", profile);
    const auto measured = tpm_log_tagged_event(pcr::kernel_parameters, bytes_with_nul(text.c_str()),
                                               profile_event_id, text.c_str());
    parameters.combine(measured.value_or(false));
}

void measure_sections(const UnifiedSections& sections, MeasurementFlag& image_sections)
{
    for (size_t index = 0; index < unified_section_names.size(); ++index) {
        // The signature is made over these very measurements, so it cannot be among them.
        const auto section = static_cast<UnifiedSection>(index);
        if (!sections.has(section) || section == UnifiedSection::pcrsig)
            continue;

        const std::string_view name = unified_section_names[index];
        const Bytes name_with_nul = bytes_in(std::span{name.data(), name.size() + 1});
        const String16 description = xstrn8_to_16(name);
        for (const Bytes data : {name_with_nul, sections[section]})
            image_sections.combine(
                tpm_log_ipl_event(pcr::kernel_image, data, description.c_str()).value_or(false));
    }
}

void display_splash(Bytes bitmap)
{
    if (!bitmap.empty())
        std::ignore = graphics_splash(bitmap);
}

String8 pe_section_to_str8(Bytes section)
{
    return section.empty() ? String8{} : str8_dup_n(text_in(section));
}

Addons load_all_addons(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                       const String8& kernel_release)
{
    Addons addons;
    if (const auto loaded = load_addons(image, loaded_image, u"\\loader\\addons", kernel_release, addons);
        !loaded)
        log_error(loaded.error(), "Error loading global addons, ignoring: %m");

    if (const String16 directory = uki_extra_dir_path(loaded_image.FilePath)) {
        if (const auto loaded = load_addons(image, loaded_image, directory.c_str(), kernel_release, addons);
            !loaded)
            log_error(loaded.error(), "Error loading UKI-specific addons, ignoring: %m");
    }
    return addons;
}

void append_smbios_extra(String16& command_line, MeasurementFlag& parameters)
{
    if (const auto extra = smbios_find_oem_string("io.vestrel.stub.kernel-cmdline-extra="))
        cmdline_append_and_measure(command_line, xstrn8_to_16(*extra), parameters);
}

void install_embedded_devicetree(DevicetreeState& state, Bytes blob)
{
    if (blob.empty())
        return;
    if (const auto installed = devicetree_install_from_memory(state, blob); !installed)
        log_error(installed.error(), "Error loading embedded devicetree, ignoring: %m");
}

void install_addon_devicetrees(DevicetreeState& state, std::span<const NamedAddon> addons,
                               MeasurementFlag& parameters)
{
    for (const NamedAddon& addon : addons) {
        if (const auto installed = devicetree_install_from_memory(state, addon.blob); !installed)
            log_error(installed.error(), "Error loading addon devicetree, ignoring: %m");
        else if (!measure_addon(addon, devicetree_addon_event_id, "DTB", parameters))
            return;
    }
}

// Kept out of the entry point, which has no stack protection.
[[gnu::noinline]] EFI_STATUS run(EFI_HANDLE image)
{
    log_set_max_level_from_smbios();
    const auto protocol = BS->handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(image);
    if (!protocol)
        return log_error(protocol.error(), "Error getting a LoadedImageProtocol handle: %m");
    const EFI_LOADED_IMAGE_PROTOCOL& loaded_image = **protocol;

    auto [profile, command_line] = process_arguments(image, loaded_image);
    const UnifiedSections sections = TRY(find_sections(loaded_image, profile));
    MeasurementFlags measured;
    measure_profile(profile, measured.parameters);
    measure_sections(sections, measured.image_sections);
    display_splash(sections[UnifiedSection::splash]);

    refresh_random_seed(loaded_image);
    Secret<Sha256Digest> boot_secret;
    std::ignore = prepare_boot_secret(loaded_image, sections[UnifiedSection::osrel], *boot_secret);

    const String8 kernel_release = pe_section_to_str8(sections[UnifiedSection::uname]);
    settle_command_line(sections[UnifiedSection::cmdline], command_line, measured.parameters);
    Addons addons = load_all_addons(image, loaded_image, kernel_release);
    cmdline_append_and_measure(command_line, std::move(addons.command_line), measured.parameters);
    append_smbios_extra(command_line, measured.parameters);
    cmdline_append_console(command_line);

    forget_planted_variables();
    export_common_variables(loaded_image);
    export_stub_variables(loaded_image, profile);
    measure_smbios();

    DevicetreeState devicetree;
    install_embedded_devicetree(devicetree, sections.devicetree());
    install_addon_devicetrees(devicetree, addons.devicetrees, measured.parameters);

    InitrdAssembly assembly{std::move(addons.ucodes), std::move(addons.initrds)};
    assembly.gather_parts(sections, *boot_secret);
    assembly.generate_sidecar_initrds(loaded_image, measured);
    assembly.measure_and_append_parts(measured.parameters);
    export_pcr_variables(measured);
    const Bytes initrd = TRY(assembly.combine_initrds());

    const EFI_STATUS status =
        linux_exec(image, command_line.c_str(), sections[UnifiedSection::kernel], initrd);
    std::ignore = console_control_set_mode(ScreenMode::text);
    return status;
}

} // namespace

// The guard changes under this function's feet.
[[gnu::no_stack_protector]] EFI_STATUS stub_entry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table)
{
    use_system_table(system_table);
    stack_guard_init();
    const EFI_STATUS status = run(image);
    log_pause();
    return status;
}

} // namespace vestrel::stub
