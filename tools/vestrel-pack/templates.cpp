// Gives the images that templates.S embeds a type.
#include "tools/vestrel-pack/templates.h"

namespace vestrel::pack {

extern "C" const u8 bare_stub_start[], bare_stub_end[];
extern "C" const u8 bare_loader_start[], bare_loader_end[];
extern "C" const u8 bare_addon_start[], bare_addon_end[];

Bytes bare_stub()
{
    return {bare_stub_start, bare_stub_end};
}

Bytes bare_loader()
{
    return {bare_loader_start, bare_loader_end};
}

Bytes bare_addon()
{
    return {bare_addon_start, bare_addon_end};
}

} // namespace vestrel::pack
