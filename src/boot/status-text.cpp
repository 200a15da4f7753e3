// The names of the warnings and errors of UEFI 2.10, appendix D, indexed by their codes.
#include "src/boot/status-text.h"

#include <array>
#include <utility>

namespace vestrel::stub {
namespace {

// Rows of characters rather than pointers, each of which would cost a relocation.
constexpr char warning_texts[][17] = {
    "Success",          "Unknown glyph", "Delete failure", "Write failure",
    "Buffer too small", "Stale data",    "File system",    "Reset required",
};

constexpr char error_texts[][21] = {
    "Error",
    "Load error",
    "Invalid parameter",
    "Unsupported",
    "Bad buffer size",
    "Buffer too small",
    "Not ready",
    "Device error",
    "Write protected",
    "Out of resources",
    "Volume corrupt",
    "Volume full",
    "No media",
    "Media changed",
    "Not found",
    "Access denied",
    "No response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP error",
    "TFTP error",
    "Protocol error",
    "Incompatible version",
    "Security violation",
    "CRC error",
    "End of media",
    "Reserved (29)",
    "Reserved (30)",
    "End of file",
    "Invalid language",
    "Compromised data",
    "IP address conflict",
    "HTTP error",
};

} // namespace

std::string_view status_text(EFI_STATUS status)
{
    const u64 value = std::to_underlying(status);
    if (value < std::size(warning_texts))
        return warning_texts[value];
    if (const u64 code = value ^ EFI_ERROR_BIT; code < std::size(error_texts))
        return error_texts[code];
    return {};
}

} // namespace vestrel::stub
