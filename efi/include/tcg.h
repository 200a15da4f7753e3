// Measured boot: the TCG EFI Protocol, its counterpart for confidential computing (UEFI 2.10, chapter 38)
// and the event logs of the TCG PC Client Platform Firmware Profile.
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

inline constexpr u32 EV_NO_ACTION = 3;
inline constexpr u32 EV_EVENT_TAG = 6;
inline constexpr u32 EV_IPL = 13;

inline constexpr u32 EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 0x1;
inline constexpr u32 EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 0x2;
inline constexpr u32 EFI_CC_EVENT_LOG_FORMAT_TCG_2 = 0x2;

inline constexpr u16 EFI_TCG2_EVENT_HEADER_VERSION = 1;

struct [[gnu::packed]] EFI_TCG2_EVENT_HEADER {
    u32 HeaderSize;
    u16 HeaderVersion;
    /// The index of the measurement register, in an EFI_CC_EVENT.
    u32 PCRIndex;
    u32 EventType;
};
static_assert(sizeof(EFI_TCG2_EVENT_HEADER) == 14);

/// The event's data follows, and counts in Size.
struct [[gnu::packed]] EFI_TCG2_EVENT {
    u32 Size;
    EFI_TCG2_EVENT_HEADER Header;
};
static_assert(sizeof(EFI_TCG2_EVENT) == 18);
using EFI_CC_EVENT = EFI_TCG2_EVENT;

/// The start of the data of an EV_EVENT_TAG event.
struct [[gnu::packed]] TCG_PCClientTaggedEvent {
    u32 taggedEventID;
    u32 taggedEventDataSize;
};
static_assert(sizeof(TCG_PCClientTaggedEvent) == 8);

struct EFI_TCG2_VERSION {
    u8 Major;
    u8 Minor;
};

struct EFI_TCG2_BOOT_SERVICE_CAPABILITY {
    u8 Size;
    EFI_TCG2_VERSION StructureVersion;
    EFI_TCG2_VERSION ProtocolVersion;
    u32 HashAlgorithmBitmap;
    u32 SupportedEventLogs;
    BOOLEAN TPMPresentFlag;
    u16 MaxCommandSize;
    u16 MaxResponseSize;
    u32 ManufacturerID;
    u32 NumberOfPcrBanks;
    u32 ActivePcrBanks;
};
static_assert(sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY) == 36 &&
              offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, TPMPresentFlag) == 16);

struct EFI_TCG2_PROTOCOL {
    static constexpr EFI_GUID guid = "607f766c-7455-42be-930b-e4d76db2720f"_guid;

    EFI_STATUS (*GetCapability)(EFI_TCG2_PROTOCOL* self, EFI_TCG2_BOOT_SERVICE_CAPABILITY* capability);
    EFI_STATUS (*GetEventLog)(EFI_TCG2_PROTOCOL* self, u32 format, EFI_PHYSICAL_ADDRESS* first_entry,
                              EFI_PHYSICAL_ADDRESS* last_entry, BOOLEAN* truncated);
    EFI_STATUS (*HashLogExtendEvent)(EFI_TCG2_PROTOCOL* self, u64 flags, EFI_PHYSICAL_ADDRESS data, u64 size,
                                     const EFI_TCG2_EVENT* event);
    UnusedService SubmitCommand;
    EFI_STATUS (*GetActivePcrBanks)(EFI_TCG2_PROTOCOL* self, u32* banks);
};

struct EFI_CC_BOOT_SERVICE_CAPABILITY {
    u8 Size;
    EFI_TCG2_VERSION StructureVersion;
    EFI_TCG2_VERSION ProtocolVersion;
    u32 HashAlgorithmBitmap;
    u32 SupportedEventLogs;
    u8 CcType;
    u8 CcSubType;
};
static_assert(sizeof(EFI_CC_BOOT_SERVICE_CAPABILITY) == 20 &&
              offsetof(EFI_CC_BOOT_SERVICE_CAPABILITY, SupportedEventLogs) == 12);

struct EFI_CC_MEASUREMENT_PROTOCOL {
    static constexpr EFI_GUID guid = "96751a3d-72f4-41a6-a794-ed5d0e67ae6b"_guid;

    EFI_STATUS (*GetCapability)(EFI_CC_MEASUREMENT_PROTOCOL* self,
                                EFI_CC_BOOT_SERVICE_CAPABILITY* capability);
    EFI_STATUS (*GetEventLog)(EFI_CC_MEASUREMENT_PROTOCOL* self, u32 format,
                              EFI_PHYSICAL_ADDRESS* first_entry, EFI_PHYSICAL_ADDRESS* last_entry,
                              BOOLEAN* truncated);
    EFI_STATUS (*HashLogExtendEvent)(EFI_CC_MEASUREMENT_PROTOCOL* self, u64 flags, EFI_PHYSICAL_ADDRESS data,
                                     u64 size, const EFI_CC_EVENT* event);
    EFI_STATUS (*MapPcrToMrIndex)(EFI_CC_MEASUREMENT_PROTOCOL* self, u32 pcr, u32* index);
};

/// Every entry of a SHA-1 log, and the first of a crypto-agile one. EventSize bytes of data follow.
struct [[gnu::packed]] TCG_PCR_EVENT {
    u32 PCRIndex;
    u32 EventType;
    u8 Digest[20];
    u32 EventSize;
};
static_assert(sizeof(TCG_PCR_EVENT) == 32);

/// A later entry of a crypto-agile log. It goes on with the digests, each after its u16 algorithm, then
/// the u32 size of its data, and the data.
struct [[gnu::packed]] TCG_PCR_EVENT2 {
    u32 PCRIndex;
    u32 EventType;
    u32 DigestCount;
};
static_assert(sizeof(TCG_PCR_EVENT2) == 12);

/// The data of a crypto-agile log's first entry. The digest size of each algorithm follows.
struct [[gnu::packed]] TCG_EfiSpecIdEvent {
    char signature[16];
    u32 platformClass;
    u8 specVersionMinor;
    u8 specVersionMajor;
    u8 specErrata;
    u8 uintnSize;
    u32 numberOfAlgorithms;
};
static_assert(sizeof(TCG_EfiSpecIdEvent) == 28);

struct [[gnu::packed]] TCG_EfiSpecIdEventAlgorithmSize {
    u16 algorithmId;
    u16 digestSize;
};
static_assert(sizeof(TCG_EfiSpecIdEventAlgorithmSize) == 4);

inline constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID = "1e2ed096-30e2-4254-bd89-863bbef82325"_guid;
inline constexpr EFI_GUID EFI_CC_FINAL_EVENTS_TABLE_GUID = "dd4a4648-2de7-4665-964d-21d9ef5fb446"_guid;

/// What was measured after the log was first asked for. Crypto-agile entries follow.
struct EFI_TCG2_FINAL_EVENTS_TABLE {
    u64 Version;
    u64 NumberOfEvents;
};
static_assert(sizeof(EFI_TCG2_FINAL_EVENTS_TABLE) == 16);

} // namespace vestrel::efi
