// The MIPI DSI bus: hosts, the peripherals on them, and the packets that pass between the two.
#pragma once

#include "base/bytes.h"
#include "platform/include/device.h"

namespace vestrel::kernel {

inline constexpr u8 MIPI_DSI_V_SYNC_START = 0x01;
inline constexpr u8 MIPI_DSI_V_SYNC_END = 0x11;
inline constexpr u8 MIPI_DSI_H_SYNC_START = 0x21;
inline constexpr u8 MIPI_DSI_H_SYNC_END = 0x31;
inline constexpr u8 MIPI_DSI_GENERIC_SHORT_WRITE_0_PARAM = 0x03;
inline constexpr u8 MIPI_DSI_GENERIC_SHORT_WRITE_1_PARAM = 0x13;
inline constexpr u8 MIPI_DSI_GENERIC_SHORT_WRITE_2_PARAM = 0x23;
inline constexpr u8 MIPI_DSI_GENERIC_LONG_WRITE = 0x29;
inline constexpr u8 MIPI_DSI_DCS_SHORT_WRITE = 0x05;
inline constexpr u8 MIPI_DSI_DCS_SHORT_WRITE_PARAM = 0x15;
inline constexpr u8 MIPI_DSI_DCS_READ = 0x06;
inline constexpr u8 MIPI_DSI_DCS_LONG_WRITE = 0x39;
inline constexpr u8 MIPI_DSI_BLANKING_PACKET = 0x19;

inline constexpr u32 MIPI_DSI_MODE_VIDEO = 0x1;
inline constexpr u32 MIPI_DSI_MODE_VIDEO_BURST = 0x4;
inline constexpr u32 MIPI_DSI_CLOCK_NON_CONTINUOUS = 0x400;
/// Commands go in low-power mode.
inline constexpr u32 MIPI_DSI_MODE_LPM = 0x800;

enum class DsiPixelFormat { rgb888, rgb666, rgb666_packed, rgb565, rgb101010 };

constexpr Result<u32> mipi_dsi_pixel_format_to_bpp(DsiPixelFormat format)
{
    switch (format) {
    case DsiPixelFormat::rgb888:
    case DsiPixelFormat::rgb666:
        return 24U;
    case DsiPixelFormat::rgb666_packed:
        return 18U;
    case DsiPixelFormat::rgb565:
        return 16U;
    case DsiPixelFormat::rgb101010:
        return 30U;
    }
    return Error::einval;
}

struct mipi_dsi_msg {
    u8 channel = 0;
    u8 type;
    bool low_power = false;
    Bytes tx = {};
    MutableBytes rx = {};
};

struct mipi_dsi_device;
struct mipi_dsi_host;

struct mipi_dsi_host_ops {
    Result<> (*attach)(mipi_dsi_host&, mipi_dsi_device&);
    Result<> (*detach)(mipi_dsi_host&, mipi_dsi_device&);
    /// Yields the number of bytes sent or received.
    Result<size_t> (*transfer)(mipi_dsi_host&, const mipi_dsi_msg&);
};

struct mipi_dsi_host : Pinned {
    device* dev = nullptr;
    const mipi_dsi_host_ops* ops = nullptr;
};

/// Creates a peripheral for each available child node that has a "reg", which is its virtual channel.
Result<> mipi_dsi_host_register(mipi_dsi_host&);
/// Detaches and removes every peripheral.
void mipi_dsi_host_unregister(mipi_dsi_host&);
mipi_dsi_host* of_find_mipi_dsi_host_by_node(const device_node*);

/// Its driver sets the lanes, the format and the flags before it attaches.
struct mipi_dsi_device : device {
    /// Null once the host has gone.
    mipi_dsi_host* host = nullptr;
    char name[20] = {};
    u8 channel = 0;
    u32 lanes = 0;
    DsiPixelFormat format = DsiPixelFormat::rgb888;
    u32 mode_flags = 0;
    bool attached = false;
};

struct mipi_dsi_device_info {
    char type[20];
    u8 channel = 0;
    device_node* node = nullptr;
};

/// Both last until the driver lets go of `owner`.
Result<mipi_dsi_device*> devm_mipi_dsi_device_register_full(device& owner, mipi_dsi_host&,
                                                            const mipi_dsi_device_info&);
Result<> devm_mipi_dsi_attach(device& owner, mipi_dsi_device&);

struct mipi_dsi_driver {
    device_driver driver;
    Result<> (*probe)(mipi_dsi_device&);
    void (*remove)(mipi_dsi_device&) = nullptr;
};

Result<> mipi_dsi_driver_register_full(const mipi_dsi_driver&);
void mipi_dsi_driver_unregister(const mipi_dsi_driver&);

/// A run of writes that ends at its first failure, which is logged and kept.
struct mipi_dsi_multi_context {
    mipi_dsi_device& dsi;
    Result<> result = {};
};

void mipi_dsi_generic_write_multi(mipi_dsi_multi_context&, Bytes payload);
void mipi_dsi_dcs_exit_sleep_mode_multi(mipi_dsi_multi_context&);
void mipi_dsi_dcs_enter_sleep_mode_multi(mipi_dsi_multi_context&);
void mipi_dsi_dcs_set_display_on_multi(mipi_dsi_multi_context&);
void mipi_dsi_dcs_set_display_off_multi(mipi_dsi_multi_context&);

} // namespace vestrel::kernel
