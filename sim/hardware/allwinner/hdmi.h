// The HDMI transmitter as Allwinner chips wire it: its registers lie on the bus as they are.
#pragma once

#include "sim/hardware/display/hdmi_transmitter.h"

namespace vestrel::sim {

class AllwinnerHdmi : public HdmiTransmitter {
public:
    explicit AllwinnerHdmi(device_node&);

private:
    void transmitter_interrupt(bool asserted) override { interrupt_.set(asserted); }

    RegisterBlock window_;
    Interrupt interrupt_;
};

} // namespace vestrel::sim
