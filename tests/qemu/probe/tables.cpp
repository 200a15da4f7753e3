// Reports the configuration tables and the variables that the boot chain leaves for the kernel.
#include <algorithm>

#include "tests/qemu/probe/reports.h"
#include "tests/qemu/probe/serial.h"

namespace vestrel::probe {
namespace {

// Walks the firmware's configuration tables and variables and turns what it finds into probe
// lines. report_tables passes over a table that find does not return, so its absence shows as a
// missing line. report_variables enumerates the names, hands those of two vendors to
// report_variable, and then asks for the boot secret by name. Most lines are temporaries that end
// with their statement, which closes one line before the next begins.
void report_screen(const ScreenInfo& screen)
{
    // The high half of the base is widened before the shift, so that it lands in the upper 32 bits
    // instead of being lost.
    Line{"screen"}
        .hex("type", screen.video_type)
        .number("width", screen.width)
        .number("height", screen.height)
        .number("depth", screen.depth)
        .number("line_length", screen.line_length)
        .hex("base", u64{screen.base_high} << 32 | screen.base_low)
        .number("size", screen.size)
        .number("pages", screen.pages)
        .number("capabilities", screen.capabilities);
}

// The final NUL is checked first, so an empty view never gets as far as end() - 1. A NUL any
// earlier fails the range test, so only one terminated string of printable ASCII passes.
bool is_text(std::u16string_view units)
{
    return units.ends_with(u'\0') && std::all_of(units.begin(), units.end() - 1,
                                                 [](char16_t unit) { return unit >= ' ' && unit <= '~'; });
}

void report_variable(const RuntimeServices& runtime, const char16_t* name, const Guid& vendor)
{
    char16_t value[512];
    // Counted in bytes, not units: 1024 going in, the variable's own size coming out.
    u64 size = sizeof(value);
    u32 attributes = 0;
    const u64 status = runtime.get_variable(name, &vendor, &attributes, &size, value);

    Line line{"variable"};
    line.text("name", name).hex("attributes", attributes);
    const std::u16string_view units{value, size / sizeof(char16_t)};
    // The status has to be checked before units is read, because a variable that does not fit
    // leaves the size it needs, which is beyond the buffer. The bytes 61 00 00 00 print as the
    // text "a"; an odd size or other content prints as raw bytes.
    if (status != 0)
        line.hex("status", status);
    else if (size % sizeof(char16_t) == 0 && is_text(units))
        line.text("value", units.substr(0, units.size() - 1));
    else
        line.bytes("value", bytes_of(value).first(size));
}

} // namespace

void report_tables(const SystemTable& system)
{
    if (const auto* map = system.find<BootMemoryMap>(guid::boot_map)) {
        Line{"boot-memory-map"}
            .address("address", map)
            .number("size", map->map_size)
            .number("descriptor_size", map->descriptor_size)
            .number("version", map->descriptor_version)
            .number("room", map->buffer_size);
    }
    if (const auto* head = system.find<u8>(guid::reserved))
        Line{"reservations"}.bytes("head", {head, 16});
    if (const auto* seed = system.find<Seed>(guid::seed))
        Line{"seed"}.bytes("bytes", {seed->bytes, seed->size});
    if (const auto* screen = system.find<ScreenInfo>(guid::screen))
        report_screen(*screen);
    if (const auto* log = system.find<EventLog>(guid::event_log)) {
        Line{"event-log"}
            .address("address", log->entries)
            .number("size", log->size)
            .number("version", log->version)
            .number("final_events_before_boot", log->final_events_before_boot);
    }
    if (const auto* events = system.find<FinalEvents>(guid::final_log))
        Line{"final-events"}.address("address", events->entries).number("count", events->count);
    if (const auto* entry_point = system.find<void>(guid::smbios))
        Line{"smbios"}.address("address", entry_point);
    if (const auto* initrd = system.find<Initrd>(guid::initrd))
        report_initrd({initrd->base, initrd->size});
}

void report_variables(const RuntimeServices& runtime)
{
    // The empty name starts the enumeration. From then on name and vendor tell the firmware where
    // to continue, so the loop body must not change them.
    char16_t name[256] = {};
    Guid vendor{};
    // The size is set back before every call, since the firmware may have overwritten it. The
    // first nonzero status ends the walk.
    for (u64 size = sizeof(name); runtime.get_next_variable_name(&size, name, &vendor) == 0;
         size = sizeof(name)) {
        if (vendor == guid::loader || vendor == guid::seed)
            report_variable(runtime, name, vendor);
    }

    // Not being listed is not enough for the secret: asking for it by name has to fail as well.
    u8 secret[32];
    u64 size = sizeof(secret);
    const u64 status = runtime.get_variable(u"LoaderBootSecret", &guid::loader, nullptr, &size, secret);
    // Only whether the read succeeded is reported, not the bytes.
    Line{"boot-secret"}.number("readable", status == 0);
}

} // namespace vestrel::probe
