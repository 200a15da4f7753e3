// Builds the event records; the firmware does the hashing and keeps the log.
#include "src/boot/measure.h"

#include "src/boot/efi-log.h"
#include "src/boot/format.h"

namespace vestrel::stub {
namespace {

constexpr u32 planted_variable_event_id = 0x8c6a2f31;

/// What is logged of a measurement. Without an id it is an EV_IPL event, with one a tagged event.
struct EventDescription {
    const char16_t* text;
    std::optional<u32> id;
};

/// The record has the same layout on both routes.
Buffer make_event(u32 index, EventDescription description)
{
    const Bytes text = bytes_with_nul(description.text);
    const TCG_PCClientTaggedEvent tag{.taggedEventID = description.id.value_or(0),
                                      .taggedEventDataSize = static_cast<u32>(text.size())};
    const Bytes tag_bytes = description.id ? bytes_of(tag) : Bytes{};

    Buffer event = Buffer::allocate(sizeof(EFI_TCG2_EVENT) + tag_bytes.size() + text.size());
    const EFI_TCG2_EVENT head{
        .Size = static_cast<u32>(event.size()),
        .Header = {.HeaderSize = sizeof head.Header,
                   .HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION,
                   .PCRIndex = index,
                   .EventType = description.id ? EV_EVENT_TAG : EV_IPL},
    };
    MutableBytes out = event;
    for (const Bytes piece : {bytes_of(head), tag_bytes, text})
        out = copy_bytes(out, piece);
    return event;
}

EFI_STATUS extend(auto* protocol, u32 index, Bytes data, EventDescription description)
{
    const Buffer event = make_event(index, description);
    return protocol->HashLogExtendEvent(protocol, 0, address_of(data.data()), data.size(),
                                        event.as<EFI_TCG2_EVENT>());
}

EFI_STATUS cc_measure_to_mr_and_ipl_event_log(EFI_CC_MEASUREMENT_PROTOCOL* cc, u32 pcrindex, Bytes data,
                                              const char16_t* description)
{
    u32 mr_index = 0;
    if (cc->MapPcrToMrIndex(cc, pcrindex, &mr_index) != EFI_SUCCESS)
        return EFI_NOT_FOUND;
    return extend(cc, mr_index, data, {.text = description});
}

Result<bool> measure_on_every_route(u32 pcrindex, Bytes data, EventDescription description)
{
    ENSURE_AS(description.text || pcrindex == pcr::none, "description || pcrindex == UINT32_MAX");
    if (pcrindex == pcr::none)
        return false;

    auto* cc = cc_measurement_present();
    if (cc)
        TRY(cc_measure_to_mr_and_ipl_event_log(cc, pcrindex, data, description.text));
    auto* tpm = tcg2_interface_check();
    if (tpm)
        TRY(extend(tpm, pcrindex, data, description));
    return cc || tpm;
}

} // namespace

EFI_CC_MEASUREMENT_PROTOCOL* cc_measurement_present()
{
    auto* cc = BS->locate_protocol<EFI_CC_MEASUREMENT_PROTOCOL>().value_or(nullptr);
    EFI_CC_BOOT_SERVICE_CAPABILITY capability{.Size = sizeof capability};
    if (!cc || cc->GetCapability(cc, &capability) != EFI_SUCCESS)
        return nullptr;
    return capability.SupportedEventLogs & EFI_CC_EVENT_LOG_FORMAT_TCG_2 ? cc : nullptr;
}

EFI_TCG2_PROTOCOL* tcg2_interface_check(EFI_TCG2_VERSION* protocol_version)
{
    auto* tpm = BS->locate_protocol<EFI_TCG2_PROTOCOL>().value_or(nullptr);
    EFI_TCG2_BOOT_SERVICE_CAPABILITY capability{.Size = sizeof capability};
    if (!tpm || tpm->GetCapability(tpm, &capability) != EFI_SUCCESS)
        return nullptr;
    if (capability.Size <= offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, TPMPresentFlag) ||
        !(capability.TPMPresentFlag & 1))
        return nullptr;

    if (protocol_version)
        *protocol_version = capability.ProtocolVersion;
    return tpm;
}

u32 tpm_get_active_pcr_banks()
{
    EFI_TCG2_VERSION version{};
    auto* tpm = tcg2_interface_check(&version);
    if (!tpm)
        return 0;
    if (version.Major == 0 || (version.Major == 1 && version.Minor == 0)) {
        log_debug("TCG protocol too old for GetActivePcrBanks(), returning wildcard bank information.");
        return UINT32_MAX;
    }

    u32 banks = 0;
    if (const EFI_STATUS status = tpm->GetActivePcrBanks(tpm, &banks); status != EFI_SUCCESS) {
        log_warning(status, "Failed to get TPM2 active PCR banks, assuming none: %m");
        return 0;
    }
    return banks;
}

Result<bool> tpm_log_ipl_event(u32 pcrindex, Bytes data, const char16_t* description)
{
    return measure_on_every_route(pcrindex, data, {.text = description});
}

Result<bool> tpm_log_tagged_event(u32 pcrindex, Bytes data, u32 event_id, const char16_t* description)
{
    return measure_on_every_route(pcrindex, data, {.text = description, .id = event_id});
}

Result<bool> tpm_log_load_options(const char16_t* command_line)
{
    ENSURE_AS(command_line, "description || pcrindex == UINT32_MAX");
    const auto measured =
        tpm_log_ipl_event(pcr::kernel_parameters, bytes_with_nul(command_line), command_line);
    if (!measured)
        log_error(measured.error(),
                  "Unable to add load options (i.e. kernel command) line measurement to PCR %i: %m",
                  pcr::kernel_parameters);
    return measured;
}

Result<bool> tpm_log_planted_variable(const char16_t* name)
{
    const String16 description = format_to_string16("planted-variable:%ls", name);
    const auto measured = tpm_log_tagged_event(pcr::kernel_parameters, bytes_with_nul(description.c_str()),
                                               planted_variable_event_id, description.c_str());
    if (!measured)
        log_warning(measured.error(), "Unable to add measurement of planted %ls EFI variable to PCR %i: %m",
                    name, pcr::kernel_parameters);
    return measured;
}

} // namespace vestrel::stub
