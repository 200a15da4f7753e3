// The parts of a laptop's firmware that drivers ask: ACPI devices and the DMI data.
//
// "vestrel,acpi-device" describes the node that "vestrel,companion-of" points at, under the hardware id and
// compatible ids in "vestrel,ids". It is also that device's supply: off until it is put into D0. Its _DSM
// knows one call, "vestrel,dsm-uuid" with "vestrel,dsm-call" = <revision function>, and answers it with
// "vestrel,dsm-integer" or, failing that, "vestrel,dsm-buffer".
//
// "vestrel,dmi" has "vestrel,system-vendor" and "vestrel,product-name".
#include "platform/host/firmware/firmware_tables.h"

#include "sim/hardware/supplies.h"

namespace vestrel::sim {
namespace {

std::string text_of(const guid_t& uuid)
{
    // The first three groups are stored with their bytes reversed.
    constexpr size_t text_order[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string text;
    for (const size_t index : text_order)
        text += host::format("%02x", uuid[index]);
    for (const size_t dash : {8, 13, 18, 23})
        text.insert(dash, "-");
    return text;
}

/// Records "<name> D0", "<name> D3cold" and "<name> _DSM".
class AcpiDevice : public Switch {
public:
    explicit AcpiDevice(device_node& node) : Switch(node, "D0", "D3cold"), node_(node)
    {
        host::provide_acpi_device(*host::node_of_phandle(node.cells("vestrel,companion-of").at(0)),
                                  {
                                      .ids = node.strings("vestrel,ids"),
                                      .dsm = std::bind_front(&AcpiDevice::dsm, this),
                                      .set_power = [this](auto state) { set(state == AcpiPowerState::d0); },
                                  });
    }

private:
    std::optional<acpi_object> dsm(const guid_t& uuid, u64 revision, u64 function) const
    {
        record_event(name_ + " _DSM");
        const auto call = node_.cells("vestrel,dsm-call");
        if (text_of(uuid) != node_.strings("vestrel,dsm-uuid").at(0) || revision != call.at(0) ||
            function != call.at(1))
            return std::nullopt;

        if (const auto integer = of_property_read_u32(&node_, "vestrel,dsm-integer"))
            return acpi_object{AcpiType::integer, *integer};
        if (of_property_present(&node_, "vestrel,dsm-buffer"))
            return acpi_object{AcpiType::buffer, 0};
        return std::nullopt;
    }

    const device_node& node_;
};

class Dmi : public Model {
public:
    explicit Dmi(device_node& node)
    {
        host::provide_dmi(node.strings("vestrel,system-vendor").at(0),
                          node.strings("vestrel,product-name").at(0));
    }
};

const ModelFor<AcpiDevice> acpi_device_model{"vestrel,acpi-device"};
const ModelFor<Dmi> dmi_model{"vestrel,dmi"};

} // namespace
} // namespace vestrel::sim
