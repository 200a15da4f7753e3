// The RNG, the TPM and its confidential-computing counterpart, the security protocols and the shim.
#include "tests/firmware/security.h"

#include "tests/firmware/firmware.h"

namespace vestrel::fake {
namespace {

template <class Capability>
EFI_STATUS reply_with(const Capability& capability, Capability* reply)
{
    if (reply->Size < sizeof *reply)
        return EFI_BUFFER_TOO_SMALL;
    *reply = capability;
    return EFI_SUCCESS;
}

EFI_STATUS shim_verify(const void* file, u32 size)
{
    TRY(enter("Shim.Verify"));
    const auto* shim = static_cast<ShimLock*>(Firmware::current().handles.find<SHIM_LOCK_PROTOCOL>());
    return shim->trusts({static_cast<const u8*>(file), size}) ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

} // namespace

Rng::Rng() : EFI_RNG_PROTOCOL{.GetRNG = method<"GetRNG", &Rng::get_rng>}
{
    Firmware::current().handles.install<EFI_RNG_PROTOCOL>(this);
}

EFI_STATUS Rng::get_rng(const EFI_GUID* algorithm, size_t size, void* value)
{
    if (!value || size == 0)
        return EFI_INVALID_PARAMETER;
    if (algorithm && (*algorithm != EFI_RNG_ALGORITHM_RAW || !has_raw_algorithm))
        return EFI_UNSUPPORTED;
    Blob& bytes = delivered.emplace_back(size);
    std::ranges::generate(bytes, std::ref(next_byte));
    std::ranges::copy(bytes, static_cast<u8*>(value));
    return EFI_SUCCESS;
}

template <class Protocol>
MeasurementDevice<Protocol>::MeasurementDevice(const Protocol& entries) : Protocol(entries)
{
    Firmware::current().handles.install<Protocol>(this);
}

template <class Protocol>
EFI_STATUS MeasurementDevice<Protocol>::extend(u64 flags, EFI_PHYSICAL_ADDRESS data, u64 size,
                                               const EFI_TCG2_EVENT* event)
{
    if (flags != 0 || event->Size < sizeof *event || event->Header.HeaderSize != 14 ||
        event->Header.HeaderVersion != 1) {
        violation("HashLogExtendEvent with a malformed event");
        return EFI_INVALID_PARAMETER;
    }
    // A TPM has 24 PCRs; the confidential-computing registers are numbered by MapPcrToMrIndex.
    constexpr u32 last_pcr = 23;
    if (data == 0 || (std::is_same_v<Protocol, EFI_TCG2_PROTOCOL> && event->Header.PCRIndex > last_pcr))
        return EFI_INVALID_PARAMETER;
    measurements.push_back({event->Header.PCRIndex, event->Header.EventType,
                            blob({pointer_to<u8>(data), size}),
                            blob({reinterpret_cast<const u8*>(event + 1), event->Size - sizeof *event})});
    return EFI_SUCCESS;
}

template <class Protocol>
EFI_STATUS MeasurementDevice<Protocol>::get_event_log(u32 format, EFI_PHYSICAL_ADDRESS* first,
                                                      EFI_PHYSICAL_ADDRESS* last, BOOLEAN* truncated)
{
    const auto found = event_logs.find(format);
    if (found == event_logs.end())
        return EFI_INVALID_PARAMETER;
    const EventLog& log = found->second;
    *first = address_of(log.bytes.data());
    *last = log.last_entry ? *first + *log.last_entry : 0;
    *truncated = false;
    return EFI_SUCCESS;
}

Tpm::Tpm()
    : MeasurementDevice({
          .GetCapability = method<"Tcg2.GetCapability", &Tpm::get_capability>,
          .GetEventLog = method<"Tcg2.GetEventLog", &Tpm::get_event_log>,
          .HashLogExtendEvent = method<"Tcg2.HashLogExtendEvent", &Tpm::extend>,
          .GetActivePcrBanks = method<"Tcg2.GetActivePcrBanks", &Tpm::get_active_pcr_banks>,
      })
{}

EFI_STATUS Tpm::get_capability(EFI_TCG2_BOOT_SERVICE_CAPABILITY* reply)
{
    return reply_with(capability, reply);
}

EFI_STATUS Tpm::get_active_pcr_banks(u32* banks)
{
    *banks = capability.ActivePcrBanks;
    return EFI_SUCCESS;
}

CcRegisters::CcRegisters()
    : MeasurementDevice({
          .GetCapability = method<"Cc.GetCapability", &CcRegisters::get_capability>,
          .GetEventLog = method<"Cc.GetEventLog", &CcRegisters::get_event_log>,
          .HashLogExtendEvent = method<"Cc.HashLogExtendEvent", &CcRegisters::extend>,
          .MapPcrToMrIndex = method<"Cc.MapPcrToMrIndex", &CcRegisters::map_pcr>,
      })
{}

EFI_STATUS CcRegisters::get_capability(EFI_CC_BOOT_SERVICE_CAPABILITY* reply)
{
    return reply_with(capability, reply);
}

EFI_STATUS CcRegisters::map_pcr(u32 pcr, u32* index)
{
    *index = first_register + pcr;
    return EFI_SUCCESS;
}

SecurityPolicy::SecurityPolicy()
    : EFI_SECURITY_ARCH_PROTOCOL{method<"Security.FileAuthenticationState",
                                        &SecurityPolicy::authenticate_path>},
      EFI_SECURITY2_ARCH_PROTOCOL{method<"Security2.FileAuthentication", &SecurityPolicy::authenticate_file>}
{
    Firmware::current().handles.install<EFI_SECURITY_ARCH_PROTOCOL>(this);
    Firmware::current().handles.install<EFI_SECURITY2_ARCH_PROTOCOL>(this);
}

bool SecurityPolicy::is_hooked() const
{
    return FileAuthenticationState != original_.FileAuthenticationState ||
           FileAuthentication != original2_.FileAuthentication;
}

EFI_STATUS SecurityPolicy::authenticate_path(u32, const EFI_DEVICE_PATH*)
{
    return trusts({}) ? EFI_SUCCESS : refusal;
}

EFI_STATUS SecurityPolicy::authenticate_file(const EFI_DEVICE_PATH*, const void* file, size_t size, BOOLEAN)
{
    return trusts({static_cast<const u8*>(file), size}) ? EFI_SUCCESS : refusal;
}

ShimLock::ShimLock() : SHIM_LOCK_PROTOCOL{shim_verify}
{
    Firmware::current().handles.install<SHIM_LOCK_PROTOCOL>(this);
}

ShimImageLoader::ShimImageLoader()
{
    Firmware::current().handles.install<SHIM_IMAGE_LOADER_PROTOCOL>(this);
}

} // namespace vestrel::fake
