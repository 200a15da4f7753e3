// Measurements into a TPM 2.0 and into the registers of a confidential-computing guest; where both exist,
// into both. Having neither is no error, so a measurement that succeeds says whether anything was extended.
#pragma once

#include <optional>

#include "base/bytes.h"
#include "efi/include/tcg.h"
#include "src/boot/services.h"

namespace vestrel::stub {

namespace pcr {
inline constexpr u32 platform_config = 1;
inline constexpr u32 kernel_image = 11;
inline constexpr u32 kernel_parameters = 12;
inline constexpr u32 system_extensions = 13;
/// Asks for no measurement at all.
inline constexpr u32 none = UINT32_MAX;
} // namespace pcr

/// Whether a register holds all of a series of measurements: there was one, and each was made.
class MeasurementFlag {
public:
    void combine(bool measured) { all_measured_ = all_measured_.value_or(true) && measured; }
    bool is_true() const { return all_measured_.value_or(false); }

private:
    std::optional<bool> all_measured_;
};

/// One flag for each kind of measurement that the stub announces to the booted system.
struct MeasurementFlags {
    MeasurementFlag image_sections;
    MeasurementFlag parameters;
    MeasurementFlag system_extensions;
    MeasurementFlag configuration_extensions;
};

/// The protocols, or null where they are absent or of no use.
EFI_CC_MEASUREMENT_PROTOCOL* cc_measurement_present();
EFI_TCG2_PROTOCOL* tcg2_interface_check(EFI_TCG2_VERSION* protocol_version = nullptr);

/// A bitmap of hash algorithms: none without a TPM, all if the firmware is too old to tell.
u32 tpm_get_active_pcr_banks();

Result<bool> tpm_log_ipl_event(u32 pcrindex, Bytes data, const char16_t* description);
Result<bool> tpm_log_tagged_event(u32 pcrindex, Bytes data, u32 event_id, const char16_t* description);
/// Measures a kernel command line, and logs a failure to do so.
Result<bool> tpm_log_load_options(const char16_t* command_line);
/// Records among the boot's parameters that a variable of this name, which the booted system will read, was
/// left by someone else and could not be removed: a secret sealed to a clean boot then stays sealed. Logs a
/// failure to do so.
Result<bool> tpm_log_planted_variable(const char16_t* name);

} // namespace vestrel::stub
