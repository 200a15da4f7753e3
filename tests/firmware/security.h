// Entropy, measurements and image authentication.
#pragma once

#include <functional>
#include <map>

#include "efi/include/rng.h"
#include "efi/include/security.h"
#include "efi/include/tcg.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

class Rng : public EFI_RNG_PROTOCOL, Pinned {
public:
    Rng();

    /// By default the bytes count up, from call to call.
    std::function<u8()> next_byte = [count = u8{0}]() mutable { return ++count; };
    bool has_raw_algorithm = true;
    /// What each call delivered.
    std::vector<Blob> delivered;

private:
    EFI_STATUS get_rng(const EFI_GUID* algorithm, size_t size, void* value);
};

struct Measurement {
    /// The PCR, or the measurement register.
    u32 index;
    u32 type;
    /// What was hashed.
    Blob data;
    /// What was logged.
    Blob event;

    bool operator==(const Measurement&) const = default;
};

struct EventLog {
    Blob bytes;
    /// Where the last entry starts; nothing in an empty log.
    std::optional<size_t> last_entry;
};

/// What the two measurement protocols have in common.
template <class Protocol>
struct MeasurementDevice : Protocol, Pinned {
    std::vector<Measurement> measurements;
    /// By format. Measuring adds nothing to these.
    std::map<u32, EventLog> event_logs;

protected:
    explicit MeasurementDevice(const Protocol& entries);

    EFI_STATUS extend(u64 flags, EFI_PHYSICAL_ADDRESS data, u64 size, const EFI_TCG2_EVENT* event);
    EFI_STATUS get_event_log(u32 format, EFI_PHYSICAL_ADDRESS* first, EFI_PHYSICAL_ADDRESS* last,
                             BOOLEAN* truncated);
};

class Tpm : public MeasurementDevice<EFI_TCG2_PROTOCOL> {
public:
    Tpm();

    EFI_TCG2_BOOT_SERVICE_CAPABILITY capability{.Size = sizeof capability,
                                                .StructureVersion = {1, 1},
                                                .ProtocolVersion = {1, 1},
                                                .SupportedEventLogs = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2,
                                                .TPMPresentFlag = true,
                                                .ActivePcrBanks = 0x6};

private:
    EFI_STATUS get_capability(EFI_TCG2_BOOT_SERVICE_CAPABILITY* reply);
    EFI_STATUS get_active_pcr_banks(u32* banks);
};

/// A confidential-computing guest's measurement registers.
class CcRegisters : public MeasurementDevice<EFI_CC_MEASUREMENT_PROTOCOL> {
public:
    /// PCR n maps to register n plus this.
    static constexpr u32 first_register = 100;

    CcRegisters();

    EFI_CC_BOOT_SERVICE_CAPABILITY capability{.Size = sizeof capability,
                                              .SupportedEventLogs = EFI_CC_EVENT_LOG_FORMAT_TCG_2};

private:
    EFI_STATUS get_capability(EFI_CC_BOOT_SERVICE_CAPABILITY* reply);
    EFI_STATUS map_pcr(u32 pcr, u32* index);
};

using TrustRule = std::function<bool(Bytes file)>;

/// The firmware's own verdict on images, through both security protocols. By default it trusts nothing.
class SecurityPolicy : public EFI_SECURITY_ARCH_PROTOCOL, public EFI_SECURITY2_ARCH_PROTOCOL, Pinned {
public:
    SecurityPolicy();

    /// Whether somebody has put a routine of their own in either protocol.
    bool is_hooked() const;

    TrustRule trusts = [](Bytes) { return false; };
    EFI_STATUS refusal = EFI_ACCESS_DENIED;

private:
    EFI_STATUS authenticate_path(u32, const EFI_DEVICE_PATH*);
    EFI_STATUS authenticate_file(const EFI_DEVICE_PATH*, const void* file, size_t size, BOOLEAN);

    const EFI_SECURITY_ARCH_PROTOCOL original_ = *this;
    const EFI_SECURITY2_ARCH_PROTOCOL original2_ = *this;
};

class ShimLock : public SHIM_LOCK_PROTOCOL, Pinned {
public:
    ShimLock();

    TrustRule trusts = [](Bytes) { return true; };
};

struct ShimImageLoader : SHIM_IMAGE_LOADER_PROTOCOL {
    ShimImageLoader();
};

} // namespace vestrel::fake
