// Power supplies, named by the properties "<name>-supply" of the node of their consumer.
#pragma once

#include <span>

#include "platform/include/device.h"

namespace vestrel::kernel {

struct regulator;

/// A supply that the node does not name is taken to be always on, at a voltage that is not known.
Result<regulator*> devm_regulator_get(device&, const char* name);
/// Keeps the supply on until the driver lets go of the device; enodev when the node does not name it.
Result<> devm_regulator_get_enable_optional(device&, const char* name);

void regulator_disable(regulator*);
using EnabledSupply = Owner<regulator, regulator_disable>;
/// The supply stays on for as long as the result is held.
Result<EnabledSupply> regulator_enable(regulator*);

bool regulator_is_supported_voltage(regulator*, u32 min_uv, u32 max_uv);

struct regulator_bulk_data {
    const char* supply;
    regulator* consumer = nullptr;
};

Result<> devm_regulator_bulk_get(device&, std::span<regulator_bulk_data>);
/// All of them, in order, or none.
Result<> regulator_bulk_enable(std::span<const regulator_bulk_data>);
/// In reverse order.
void regulator_bulk_disable(std::span<const regulator_bulk_data>);

} // namespace vestrel::kernel
