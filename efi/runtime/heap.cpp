// There is no C heap. zlib names these two for its default allocator, which nobody here uses.
#include "base/types.h"

namespace vestrel::efi {

extern "C" {

void* malloc(size_t)
{
    return nullptr;
}

void free(void*) {}

} // extern "C"

} // namespace vestrel::efi
