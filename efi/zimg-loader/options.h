// The few options of the kernel command line that steer the loader itself.
#pragma once

#include <string_view>

#include "efi/zimg-loader/firmware.h"
#include "efi/zimg-loader/video_request.h"

namespace vestrel::zimg {

/// In bytes of UTF-8, without the NUL.
inline constexpr size_t max_cmdline_length = 2047;

struct StubOptions {
    bool nokaslr = false;
    bool noinitrd = false;
    /// SetVirtualAddressMap is not called. Nothing clears this once it is set.
    bool novamap = false;
    bool nosoftreserve = false;
    bool disable_early_pci_dma = false;
    /// Messages of a level below this one are shown.
    i32 stub_loglevel = 5;
    VideoModeRequest video;

    bool operator==(const StubOptions&) const = default;
};

inline StubOptions options;

struct CmdlineArgument {
    const char* key;
    /// Null if the argument has no "=".
    const char* value;
};

/// Cuts the first argument out of `text` in place, and returns where the next one starts.
char* next_cmdline_arg(char* text, CmdlineArgument& argument);

bool option_list_contains(std::string_view list, std::string_view word);

/// Applies the options in a command line to `options`. Accepts null.
Result<> parse_stub_options(const char* cmdline);

} // namespace vestrel::zimg
