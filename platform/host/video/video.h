// The board's side of the display services: PHYs and backlights, and what the boot left behind.
#pragma once

#include <functional>

#include "platform/include/phy.h"
#include "platform/include/video.h"

namespace vestrel::kernel::host {

class PhyProvider {
public:
    virtual void set_initialised(bool) = 0;
    virtual void set_powered(bool) = 0;
    virtual void set_mode(PhyMode) = 0;
    virtual void configure(const phy_configure_opts&) = 0;

protected:
    ~PhyProvider() = default;
};

void provide_phy(const device_node&, PhyProvider&);
void provide_backlight(const device_node&, std::function<void(bool on)>);

void allow_only_firmware_video_drivers();
/// Every machine starts with one, somewhere in its memory.
bool firmware_framebuffer_present();

} // namespace vestrel::kernel::host
