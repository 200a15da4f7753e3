// Gathers all that belongs into the one initrd that the kernel receives.
#pragma once

#include <array>

#include "src/boot/addons.h"
#include "src/boot/initrd-room.h"
#include "src/boot/measure.h"
#include "src/boot/sections.h"

namespace vestrel::stub {

/// The steps run once each, in this order: gather_parts, generate_sidecar_initrds, measure_and_append_parts,
/// combine_initrds. Each reads what the one before left, so another order is a fault, and halts.
class InitrdAssembly : Pinned {
public:
    /// The addons' parts go at the two ends of the initrd: microcode first, initrds last.
    InitrdAssembly(Vector<NamedAddon> ucode_addons, Vector<NamedAddon> initrd_addons);
    ~InitrdAssembly();

    /// Finds or packs what the image carries, sets room aside for the addons, and takes the initrd of an
    /// earlier loader.
    void gather_parts(const UnifiedSections& sections, Bytes boot_secret);
    /// Packs the drop-in files of the stub's volume into archives and measures each as it is packed. They
    /// come last because they are not signed: where memory is short, they are what is left out.
    void generate_sidecar_initrds(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, MeasurementFlags& measured);
    /// Measures the addons and lists every part in its order. An addon that cannot be measured is left out,
    /// and so are those of its kind after it.
    void measure_and_append_parts(MeasurementFlag& parameters);
    /// The initrd, which lives as long as the assembly. A single part is handed on where it lies.
    Result<Bytes> combine_initrds();

private:
    /// The parts between the two kinds of addon, in their order. The kernel looks for microcode only at
    /// the very start, and a later file replaces an earlier one of the same name.
    enum class Slot : u8 {
        ucode,
        previous,
        initrd,
        credentials,
        global_credentials,
        sysext,
        global_sysext,
        confext,
        global_confext,
        pcr_signature,
        pcr_public_key,
        os_release,
        profile,
        boot_secret,
        count,
    };

    /// The public steps, in their order.
    enum class Step : u8 {
        gather_parts,
        generate_sidecar_initrds,
        measure_and_append_parts,
        combine_initrds,
        done,
    };

    /// Bytes of the image, or of a buffer of the slot's own.
    struct SlotContents {
        Bytes bytes;
        Buffer owned;
    };

    void begin(Step step);
    void fill(Slot slot, Bytes bytes);
    void fill(Slot slot, Buffer buffer);
    void find_room_for(std::span<NamedAddon> addons);
    void generate_embedded_initrds(const UnifiedSections& sections, Bytes boot_secret);
    void lookup_embedded_initrds(const UnifiedSections& sections);
    Result<> measure_and_append(const NamedAddon& addon, u32 event_id, const char* kind,
                                MeasurementFlag& parameters);
    void measure_and_append_ucode_addons(MeasurementFlag& parameters);
    void measure_and_append_initrd_addons(MeasurementFlag& parameters);
    void initrd_parts_free();

    Vector<NamedAddon> ucode_addons_;
    Vector<NamedAddon> initrd_addons_;
    std::array<SlotContents, std::to_underlying(Slot::count)> slots_;
    InitrdRoom room_;
    Vector<Bytes> parts_;
    Pages combined_;
    Step next_step_ = Step::gather_parts;
};

} // namespace vestrel::stub
