// Telling apart the packages of one SoC, which share their devicetree compatibles.
#pragma once

#include <span>

namespace vestrel::kernel {

struct soc_device_attribute {
    /// A pattern, in which "*" stands for any text.
    const char* soc_id;
    const void* data = nullptr;
};

/// The first row that matches the running SoC, or null.
const soc_device_attribute* soc_device_match(std::span<const soc_device_attribute>);

} // namespace vestrel::kernel
