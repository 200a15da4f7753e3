// Register maps, uncached: every access reaches the hardware.

#include "platform/include/regmap.h"

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/hardware.h"
#include "platform/host/machine.h"
#include "platform/include/lock.h"

namespace vestrel::kernel {
namespace {

// A map over one of two backends: the callbacks of the config, called with `context_`, or the
// register window. Reads and writes both pass through access, which holds the lock and the clock
// around them.
class RegisterMap final : public regmap {
public:
    RegisterMap(const regmap_config& config, Mmio window, void* context)
        : config_(config), name_(config.name ? config.name : ""), window_(window), context_(context)
    {}

    // The cast is unchecked: the argument has to be a RegisterMap, as the maps made in devm_create
    // and device_node_to_regmap are.
    static RegisterMap& of(regmap& map) { return static_cast<RegisterMap&>(map); }

    clk* clock = nullptr;

    /// Runs `action` with the map locked and clocked, if the register is one of its own.
    template <class Action>
    Result<> access(Register reg, Action action)
    {
        // With a stride of 4 and a max_register of 0xfc, 0xfc passes, 0xfa is off the stride and
        // 0x100 is past the end. The stride divides, so it must not be zero.
        if (reg.offset > config_.max_register || reg.offset % config_.reg_stride) {
            host::violation("access to register %#x, which the map \"%s\" does not have", reg.offset,
                            name_.c_str());
            return Error::eio;
        }
        // Held until after clk_disable, so the whole sequence of clock on, action and clock off
        // belongs to one access.
        const auto locked = spin_lock_irqsave(lock_);
        TRY(host::enable_clock_for_access(clock));
        // Kept rather than returned at once, so that the clock is disabled after a failed action
        // too.
        const Result<> result = action();
        clk_disable(clock);
        return result;
    }

    Result<u32> load(Register reg) const
    {
        TRY(host::unnumbered_fault_point("regmap_read", Error::eio, name_));
        return (config_.reg_read ? config_.reg_read(context_, reg.offset) : window_.read(reg)) & value_mask();
    }

    void store(Register reg, u32 value) const
    {
        if (config_.reg_write)
            config_.reg_write(context_, reg.offset, value & value_mask());
        else
            window_.write(reg, value);
    }

    void modify(Register reg, Bits bits, bool force)
    {
        // Read and write share one access, so no other access to this map can come between them. A
        // failed read leaves before the store, and the error is dropped, as callers get no result.
        std::ignore = access(reg, [&]() -> Result<> {
            const u32 before = TRY(load(reg));
            // With 0xf0 in the register, mask 0x0f and value 0x35 give 0xf5: value bits outside
            // the mask are ignored.
            const u32 after = (before & ~bits.mask) | (bits.value & bits.mask);
            if (force || after != before)
                store(reg, after);
            return {};
        });
    }

private:
    u32 value_mask() const { return Field{config_.val_bits - 1, 0}.mask(); }

    regmap_config config_;
    std::string name_;
    Mmio window_;
    void* context_;
    spinlock lock_{"regmap.lock"};
};

struct SharedMaps : host::Service {
    // Map entries do not move, so pointers handed out stay valid as other nodes are added.
    std::map<const device_node*, RegisterMap> by_node;
};

Result<regmap*> devm_create(device& dev, const regmap_config& config, Mmio window, void* context)
{
    TRY(host::fault_point("regmap_init", Error::enomem, config.name ? config.name : dev_name(dev)));
    const auto map = std::make_shared<RegisterMap>(config, window, context);
    // The empty action is there for its capture, which keeps the map alive until the device's
    // resources are released.
    host::devres_add(dev, [map] {});
    return map.get();
}

} // namespace

Result<u32> regmap::try_read(Register reg)
{
    u32 value = 0;
    TRY(RegisterMap::of(*this).access(reg, [&]() -> Result<> {
        value = TRY(RegisterMap::of(*this).load(reg));
        return {};
    }));
    return value;
}

void regmap::write_word(Register reg, u32 value)
{
    std::ignore = RegisterMap::of(*this).access(reg, [&]() -> Result<> {
        RegisterMap::of(*this).store(reg, value);
        return {};
    });
}

void regmap::update(Register reg, Bits bits)
{
    RegisterMap::of(*this).modify(reg, bits, false);
}

void regmap::force_update(Register reg, Bits bits)
{
    RegisterMap::of(*this).modify(reg, bits, true);
}

Result<regmap*> devm_regmap_init_mmio(device& dev, Mmio window, const regmap_config& config)
{
    return devm_create(dev, config, window, nullptr);
}

Result<regmap*> devm_regmap_init(device& dev, void* context, const regmap_config& config)
{
    return devm_create(dev, config, Mmio{}, context);
}

Result<> regmap_mmio_attach_clk(regmap& map, clk* clock)
{
    // Prepared before access can see it, because preparing may sleep and access enables the clock
    // under a spinlock.
    TRY(clk_prepare(clock));
    RegisterMap::of(map).clock = clock;
    return {};
}

void regmap_mmio_detach_clk(regmap& map)
{
    // The exchange takes the clock out of the map before it is unprepared, so a later access does
    // not try to enable it.
    clk_unprepare(std::exchange(RegisterMap::of(map).clock, nullptr));
}

Result<regmap*> device_node_to_regmap(device_node* node)
{
    const auto window = host::address_range(node, 0);
    if (!window)
        return Error::einval;
    TRY(host::fault_point("device_node_to_regmap", Error::enomem, node->name));

    // The last whole word of the window: 0x1000 to 0x1fff gives 0xfff - 3 = 0xffc.
    const regmap_config config{.name = node->name.c_str(),
                               .max_register = low_32_bits(window->end - window->start) - 3};
    auto& maps = host::service<SharedMaps>().by_node;
    // A later call for the same node gets the first map, so all its consumers share one lock.
    return &maps.try_emplace(node, config, host::map_for_good(*window), nullptr).first->second;
}

} // namespace vestrel::kernel
