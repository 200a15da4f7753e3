// The list of register writes for the RDMA engine's channel 1.
#include "drivers/gpu/drm/meson/amlvpu/rdma.h"

#include "drivers/gpu/drm/meson/amlvpu/registers.h"

namespace vestrel::kernel::meson {
namespace {

struct Entry {
    le32 word_index;
    le32 value;
};
static_assert(sizeof(Entry) == 8 && offsetof(Entry, value) == 4);

constexpr size_t table_size = 4096;
constexpr u32 word_size = 4;

constexpr RegisterWrite start_engine[] = {{rdma::control, 0x2}, {rdma::control, 0xf0}};
constexpr RegisterWrite trigger_manually[] = {RegisterWrite::clear_bits(rdma::channels, 0x2),
                                              RegisterWrite::set_bits(rdma::channels, 0x20)};

MutableBytes table_of(const amlvpu_priv& priv)
{
    return {priv.rdma_addr, table_size};
}

void meson_rdma_writel(amlvpu_priv& priv, const Entry& entry)
{
    static bool warned;

    if (write_at(table_of(priv), u64{priv.rdma_offset} * word_size, entry))
        priv.rdma_offset += sizeof(Entry) / word_size;
    else if (!std::exchange(warned, true))
        dev_warn(*priv.dev, "%s: overflow\n", __func__);
}

} // namespace

Result<> meson_rdma_init(amlvpu_priv& priv)
{
    if (!priv.rdma_addr) {
        const CoherentMemory table = TRY(dma_alloc_coherent(*priv.dev, table_size));
        priv.rdma_addr = table.bytes.data();
        priv.rdma_addr_dma = table.address;
    }
    priv.rdma_offset = 0;
    priv.io_base.write(start_engine);
    return {};
}

void meson_rdma_free(amlvpu_priv& priv)
{
    if (!priv.rdma_addr)
        return;
    meson_rdma_stop(priv);
    dma_free_coherent(*priv.dev, {table_of(priv), priv.rdma_addr_dma});
    priv.rdma_addr = nullptr;
    priv.rdma_addr_dma = 0;
}

void meson_rdma_setup(amlvpu_priv& priv)
{
    priv.io_base.write(trigger_manually);
}

void meson_rdma_stop(amlvpu_priv& priv)
{
    priv.io_base.set_bits(rdma::control, rdma::stop);
    priv.io_base.update(rdma::channels, rdma::trigger(0));
}

void meson_rdma_reset(amlvpu_priv& priv)
{
    meson_rdma_stop(priv);
    priv.rdma_offset = 0;
}

void meson_rdma_writel_sync(amlvpu_priv& priv, u32 value, Register reg)
{
    meson_rdma_writel(priv, {reg.offset / word_size, value});
    priv.io_base.write(reg, value);
}

void meson_rdma_flush(amlvpu_priv& priv)
{
    const u32 start = low_32_bits(priv.rdma_addr_dma);

    meson_rdma_stop(priv);
    // The engine must not fetch entries that are still on their way to memory.
    memory_barrier();
    priv.io_base.write(rdma::table_start, start);
    priv.io_base.write(rdma::table_end, start + priv.rdma_offset * word_size - 1);
    priv.io_base.update(rdma::channels, rdma::trigger(1));
    priv.rdma_offset = 0;
}

} // namespace vestrel::kernel::meson
