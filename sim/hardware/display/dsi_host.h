// The plainest of DSI hosts, "vestrel,dsi-host". Register 0 queues a byte of payload; writing a data type
// (bits 5:0) and a virtual channel (bits 7:6) to register 4 sends what is queued as one packet.
#pragma once

#include "sim/hardware/display/dsi_link.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class DsiHost : public Model {
public:
    explicit DsiHost(device_node&);

    DsiLink link;

private:
    RegisterBlock registers_;
    std::vector<u8> queued_;
};

} // namespace vestrel::sim
