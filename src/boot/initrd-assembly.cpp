// Which archives the stub adds to the initrd, how they are measured, and how the parts are joined.
#include "src/boot/initrd-assembly.h"

#include <algorithm>

#include "base/math.h"
#include "src/boot/assert.h"
#include "src/boot/cpio.h"
#include "src/boot/efi-log.h"
#include "src/boot/initrd.h"

namespace vestrel::stub {
namespace {

constexpr u32 ucode_addon_event_id = 0xdac08e1a;
constexpr u32 initrd_addon_event_id = 0x49dffe0f;

constexpr const char16_t* own_directory = nullptr;
constexpr const char16_t* credentials_directory = u"\\loader\\credentials";
constexpr const char16_t* extensions_directory = u"\\loader\\extensions";

constexpr CpioTarget public_files{".extra", 0555, 0444, pcr::none};
constexpr CpioTarget secret_files{".extra", 0555, 0400, pcr::none};

Result<size_t> padded_total(std::span<const Bytes> parts)
{
    std::optional<size_t> total = 0;
    for (const Bytes part : parts) {
        const auto padded = checked_align_up(part.size(), initrd_part_alignment);
        total = padded ? checked_add(*total, *padded) : std::nullopt;
        if (!total)
            return EFI_OUT_OF_RESOURCES;
    }
    return *total;
}

} // namespace

InitrdAssembly::InitrdAssembly(Vector<NamedAddon> ucode_addons, Vector<NamedAddon> initrd_addons)
    : ucode_addons_(std::move(ucode_addons)), initrd_addons_(std::move(initrd_addons))
{}

void InitrdAssembly::gather_parts(const UnifiedSections& sections, Bytes boot_secret)
{
    begin(Step::gather_parts);
    // Where memory is short, what the image carries has the first claim on it, and unsigned files the last.
    generate_embedded_initrds(sections, boot_secret);
    lookup_embedded_initrds(sections);
    find_room_for(ucode_addons_);
    find_room_for(initrd_addons_);
    fill(Slot::previous, acquire_previous_initrd(room_));
}

void InitrdAssembly::measure_and_append_parts(MeasurementFlag& parameters)
{
    begin(Step::measure_and_append_parts);
    measure_and_append_ucode_addons(parameters);
    for (const SlotContents& slot : slots_) {
        if (!slot.bytes.empty())
            parts_.push_back(slot.bytes);
    }
    measure_and_append_initrd_addons(parameters);
}

InitrdAssembly::~InitrdAssembly()
{
    // The boot secret is in there.
    wipe(combined_.bytes());
}

Result<Bytes> InitrdAssembly::combine_initrds()
{
    begin(Step::combine_initrds);
    if (parts_.size() <= 1)
        return parts_.empty() ? Bytes{} : *parts_.begin();

    const size_t total = TRY(padded_total(parts_));
    combined_ = xmalloc_pages(AllocateAnyPages, EfiLoaderData, pages_for(total));
    const MutableBytes initrd = combined_.bytes().first(total);

    constexpr std::array<u8, initrd_part_alignment> zeros{};
    MutableBytes rest = initrd;
    for (const Bytes part : parts_) {
        rest = copy_bytes(rest, part);
        rest =
            copy_bytes(rest, Bytes{zeros}.first(align_up(part.size(), initrd_part_alignment) - part.size()));
    }
    ENSURE_AS(rest.empty(), "PHYSICAL_ADDRESS_TO_POINTER(pages.addr + n) == p");

    initrd_parts_free();
    return initrd;
}

/// Gathering sets room aside for what the sidecars may not take, the list is made from the filled slots,
/// and the parts are joined from the list; run twice, a step would take its room again or drop the pages
/// of an initrd already handed out.
void InitrdAssembly::begin(Step step)
{
    ENSURE(step == next_step_);
    next_step_ = Step{static_cast<u8>(std::to_underlying(step) + 1)};
}

void InitrdAssembly::fill(Slot slot, Bytes bytes)
{
    slots_[std::to_underlying(slot)].bytes = bytes;
    room_.take(bytes.size());
}

void InitrdAssembly::fill(Slot slot, Buffer buffer)
{
    fill(slot, Bytes{buffer});
    slots_[std::to_underlying(slot)].owned = std::move(buffer);
}

/// Empties the blob of an addon that there is no room for.
void InitrdAssembly::find_room_for(std::span<NamedAddon> addons)
{
    for (NamedAddon& addon : addons) {
        if (const auto fits = room_.check(addon.blob.size()); !fits) {
            log_warning(fits.error(), "Failed to read %ls, ignoring: %m", addon.file_name);
            addon.blob = {};
        }
        room_.take(addon.blob.size());
    }
}

void InitrdAssembly::generate_sidecar_initrds(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                                              MeasurementFlags& measured)
{
    begin(Step::generate_sidecar_initrds);
    static constexpr struct {
        Slot slot;
        DropInSelection files;
        CpioTarget target;
        const char16_t* description;
        MeasurementFlag MeasurementFlags::* flag;
    } sidecars[] = {
        {Slot::credentials,
         {own_directory, u".cred", {}},
         {".extra/credentials", 0500, 0400, pcr::kernel_parameters},
         u"Credentials initrd",
         &MeasurementFlags::parameters},
        {Slot::global_credentials,
         {credentials_directory, u".cred", {}},
         {".extra/global_credentials", 0500, 0400, pcr::kernel_parameters},
         u"Global credentials initrd",
         &MeasurementFlags::parameters},
        {Slot::sysext,
         {own_directory, u".raw", u".confext.raw"},
         {".extra/sysext", 0555, 0444, pcr::system_extensions},
         u"System extension initrd",
         &MeasurementFlags::system_extensions},
        {Slot::global_sysext,
         {extensions_directory, u".raw", u".confext.raw"},
         {".extra/global_sysext", 0555, 0444, pcr::system_extensions},
         u"Global system extension initrd",
         &MeasurementFlags::system_extensions},
        {Slot::confext,
         {own_directory, u".confext.raw", {}},
         {".extra/confext", 0555, 0444, pcr::kernel_parameters},
         u"Configuration extension initrd",
         &MeasurementFlags::configuration_extensions},
        {Slot::global_confext,
         {extensions_directory, u".confext.raw", {}},
         {".extra/global_confext", 0555, 0444, pcr::kernel_parameters},
         u"Global configuration extension initrd",
         &MeasurementFlags::configuration_extensions},
    };

    for (const auto& sidecar : sidecars) {
        if (auto packed =
                pack_cpio(loaded_image, sidecar.files, sidecar.target, sidecar.description, room_)) {
            fill(sidecar.slot, std::move(packed->archive));
            (measured.*sidecar.flag).combine(packed->measured);
        }
    }
}

void InitrdAssembly::generate_embedded_initrds(const UnifiedSections& sections, Bytes boot_secret)
{
    static constexpr struct {
        UnifiedSection section;
        Slot slot;
        const char16_t* file_name;
    } embedded[] = {
        {UnifiedSection::pcrsig, Slot::pcr_signature, u"tpm2-pcr-signature.json"},
        {UnifiedSection::pcrpkey, Slot::pcr_public_key, u"tpm2-pcr-public-key.pem"},
        {UnifiedSection::profile, Slot::profile, u"profile"},
        {UnifiedSection::osrel, Slot::os_release, u"os-release"},
    };

    for (const auto& [section, slot, file_name] : embedded) {
        if (sections.has(section))
            fill(slot, pack_cpio_literal(sections[section], public_files, file_name).value_or({}));
    }
    if (std::ranges::any_of(boot_secret, [](u8 byte) { return byte != 0; }))
        fill(Slot::boot_secret, pack_cpio_literal(boot_secret, secret_files, u"boot-secret").value_or({}));
}

void InitrdAssembly::lookup_embedded_initrds(const UnifiedSections& sections)
{
    fill(Slot::initrd, sections[UnifiedSection::initrd]);
    fill(Slot::ucode, sections[UnifiedSection::ucode]);
}

Result<> InitrdAssembly::measure_and_append(const NamedAddon& addon, u32 event_id, const char* kind,
                                            MeasurementFlag& parameters)
{
    if (addon.blob.empty())
        return {};
    TRY(measure_addon(addon, event_id, kind, parameters));
    parts_.push_back(addon.blob);
    return {};
}

void InitrdAssembly::measure_and_append_ucode_addons(MeasurementFlag& parameters)
{
    // The kernel takes the first microcode that fits, so the addon that is to win goes first.
    for (const NamedAddon* addon = ucode_addons_.end(); addon != ucode_addons_.begin();) {
        --addon;
        if (!measure_and_append(*addon, ucode_addon_event_id, "UCODE", parameters))
            return;
    }
}

void InitrdAssembly::measure_and_append_initrd_addons(MeasurementFlag& parameters)
{
    for (const NamedAddon& addon : initrd_addons_) {
        if (!measure_and_append(addon, initrd_addon_event_id, "INITRD", parameters))
            return;
    }
}

void InitrdAssembly::initrd_parts_free()
{
    parts_ = {};
    for (SlotContents& slot : slots_)
        slot = {};
    ucode_addons_ = {};
    initrd_addons_ = {};
}

} // namespace vestrel::stub
