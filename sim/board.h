// A simulated board: a machine, the devicetree that describes it, and a model for each block in it.
//
// Its root node may say "vestrel,modules" (modules to load although no alias asks for them) and
// "vestrel,allowed-messages" (errors and warnings that a sound bring-up of it may log).
#pragma once

#include <string>
#include <vector>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/log.h"
#include "platform/host/machine.h"
#include "platform/host/modules.h"
#include "sim/hardware/model.h"

namespace vestrel::sim {

std::vector<std::string> board_names();

class Board : public host::Machine {
public:
    /// Reads the devicetree, which may still be edited through host::node. Throws std::runtime_error
    /// for a board that is unknown or malformed.
    explicit Board(const std::string& name, u32 seed = 0);

    /// Makes the models and the platform devices, unless that is done; no module is loaded yet.
    void power_on();
    /// Powers on, loads the modules that match, and lets the work that they started finish. Fails with
    /// the first module that does not load; a probe that fails shows in host::probe_result.
    Result<> bring_up();

    /// Both power on first.
    template <class T>
    T& model(std::string_view label)
    {
        power_on();
        return model_of<T>(host::node(label));
    }
    device& device_at(std::string_view label);

private:
    bool powered_ = false;
};

} // namespace vestrel::sim
