// A kernel that only tells what it was handed, and then powers the machine off. Two words on its command
// line ask for more: "probe.draw" and "probe.pci".
#include <libfdt.h>

#include "tests/qemu/probe/power.h"
#include "tests/qemu/probe/reports.h"
#include "tests/qemu/probe/serial.h"

namespace vestrel::probe {
namespace {

/// As entry.S saves it.
struct EntryState {
    // The assembly stores these by offset, from 0 for the tree to 40 for the counter, so the order
    // here and there must change together.
    const void* devicetree;
    u64 x1, x2, x3;
    u64 address;
    u64 counter;
};

class Node {
public:
    // For a path that does not exist the offset is negative. Every property then reads as empty,
    // every text as "" and every number as 0.
    Node(const void* tree, const char* path) : tree_(tree), offset_(fdt_path_offset(tree, path)) {}

    Bytes property(const char* name) const
    {
        int size = 0;
        const auto* value = static_cast<const u8*>(fdt_getprop(tree_, offset_, name, &size));
        return value ? Bytes{value, static_cast<size_t>(size)} : Bytes{};
    }

    /// The first string of a property.
    std::string_view text(const char* name) const
    {
        const Bytes value = property(name);
        // Ends at the first NUL, so of a list such as "compatible" only the first entry is
        // returned.
        return value.empty() ? "" : reinterpret_cast<const char*>(value.data());
    }

    u64 number(const char* name) const
    {
        u64 value = 0;
        // Devicetree numbers are big-endian. Adding byte by byte suits both 32-bit and 64-bit
        // properties: 01 02 gives 0x102.
        for (const u8 byte : property(name))
            value = value << 8 | byte;
        return value;
    }

    void report(std::string_view topic) const
    {
        int offset = 0;
        fdt_for_each_property_offset(offset, tree_, offset_)
        {
            const char* name = nullptr;
            fdt_getprop_by_offset(tree_, offset, &name, nullptr);
            const std::string_view key = name;
            // These two are printed as text; other properties appear as raw bytes, whatever they
            // hold.
            if (key == "bootargs" || key == "stdout-path")
                Line{topic}.text(key, text(name));
            else
                Line{topic}.bytes(key, property(name));
        }
    }

private:
    const void* tree_;
    int offset_;
};

/// Tells whether the runtime services have been moved to virtual addresses.
bool report_memory_map(const Node& chosen)
{
    constexpr u64 runtime_attribute = u64{1} << 63;
    const u64 start = chosen.number("linux,uefi-mmap-start");
    const u64 end = start + chosen.number("linux,uefi-mmap-size");
    // The firmware's own descriptor size, which can exceed that of MemoryDescriptor.
    const u64 stride = chosen.number("linux,uefi-mmap-desc-size");

    bool remapped = false;
    for (u64 address = start; address < end; address += stride) {
        const auto& region = *reinterpret_cast<const MemoryDescriptor*>(address);
        Line line{"memory"};
        line.number("type", region.type).hex("start", region.physical_start).number("pages", region.pages);
        if (region.attributes & runtime_attribute) {
            line.hex("virtual", region.virtual_start);
            // One runtime region whose virtual address differs from its physical one is enough.
            // Other regions do not count, as they are not mapped for the services.
            remapped |= region.virtual_start != region.physical_start;
        }
    }
    return remapped;
}

void report(const EntryState& entry)
{
    Line{"entry"}
        .hex("address", entry.address)
        .address("x0", entry.devicetree)
        .hex("x1", entry.x1)
        .hex("x2", entry.x2)
        .hex("x3", entry.x3)
        .number("counter", entry.counter);
    // Everything below is found through the devicetree, so without a valid one the report ends
    // after the entry line, with no "done".
    if (fdt_check_header(entry.devicetree) != 0)
        return;

    const Node root{entry.devicetree, "/"};
    const Node chosen{entry.devicetree, "/chosen"};
    Line{"devicetree"}
        .number("size", fdt_totalsize(entry.devicetree))
        .number("reservations", fdt_num_mem_rsv(entry.devicetree))
        .text("compatible", root.text("compatible"))
        .text("model", root.text("model"));
    chosen.report("chosen");

    const bool remapped = report_memory_map(chosen);
    const auto& system = *reinterpret_cast<const SystemTable*>(chosen.number("linux,uefi-system-table"));
    Line{"system-table"}.address("boot_services", system.boot_services);
    report_tables(system);
    // Once moved, the services hold virtual addresses in their own pointers, and a call works only
    // with those mapped. Variables are therefore read only while the services are still at their
    // physical addresses.
    if (!remapped)
        report_variables(*system.runtime_services);

    const std::string_view command_line = chosen.text("bootargs");
    // Matches the word anywhere in the command line.
    if (command_line.contains("probe.pci"))
        report_pci_bridges();
    // Drawing needs both the word and a screen table; with only one of them nothing is drawn.
    if (const auto* screen = system.find<ScreenInfo>(guid::screen);
        screen && command_line.contains("probe.draw"))
        draw_squares(*screen);
    // Comes last, so its presence shows that the whole report got through.
    Line{"done"};
}

} // namespace

// Has C linkage so that assembly can call it by its plain name; the reference arrives as the
// address of the saved state.
extern "C" [[noreturn]] void probe_main(const EntryState& entry)
{
    report(entry);
    power_off();
}

} // namespace vestrel::probe
