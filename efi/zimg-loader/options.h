// The few options of the kernel command line that steer the loader itself.
#pragma once

#include <string_view>

#include "efi/zimg-loader/firmware.h"
#include "efi/zimg-loader/video_request.h"

namespace vestrel::zimg {

/// In bytes of UTF-8, without the NUL.
inline constexpr size_t max_cmdline_length = 2047;

/// Each field says which step writes it. Option parsing (`parse_stub_options`) comes first; the others
/// run later, during placement and boot, and only ever set.
struct StubOptions {
    /// Option parsing, for `nokaslr`; kernel placement (`place_kernel`) when no random number can be had.
    bool nokaslr = false;
    /// Option parsing, for `noinitrd`.
    bool noinitrd = false;
    /// SetVirtualAddressMap is not called. Option parsing, for `efi=novamap`; the firmware check
    /// `decide_set_virtual_address_map`, on every processor that can do without the call; the boot flow
    /// (`check_runtime_properties`) when the firmware says that it lacks it. Nothing clears this.
    bool novamap = false;
    /// Option parsing: whether the last `efi=` list holds `nosoftreserve`.
    bool nosoftreserve = false;
    /// Option parsing: `efi=disable_early_pci_dma` sets it, `efi=no_disable_early_pci_dma` clears it.
    bool disable_early_pci_dma = false;
    /// Messages of a level below this one are shown. Option parsing: `quiet` lowers it, `efi=debug` raises
    /// it.
    i32 stub_loglevel = 5;
    /// Option parsing, for `video=efifb:`.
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
