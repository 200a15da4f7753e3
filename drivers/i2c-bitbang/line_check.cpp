// The check, when an adapter is registered, that its lines can be driven and read back.

#include "base/scope_guard.h"
#include "drivers/i2c-bitbang/lines.h"

namespace vestrel::kernel::softi2c {
namespace {

class LineCheck {
public:
    explicit LineCheck(i2c_adapter& adapter) : lines_(adapter), bus_(lines_.bus()), name_(adapter.name) {}

    bool run() const
    {
        if (!lines_.pre_transfer())
            return false;
        const ScopeGuard finish{[&] { lines_.post_transfer(); }};

        if (!bus_.get_sda)
            report(LogLevel::info, "SDA is write-only, testing not possible");
        if (!bus_.get_scl)
            report(LogLevel::info, "SCL is write-only, testing not possible");
        if (bus_is_idle() && sda_follows() && scl_follows())
            return true;

        lines_.sda_high();
        std::ignore = lines_.sclhi();
        return false;
    }

    void report(LogLevel level, const char* finding) const
    {
        dev_printk(level, nullptr, "%s: %s\n", name_, finding);
    }

private:
    /// A line that cannot be read passes.
    bool expect(bool (*sense)(void*), bool high, const char* otherwise) const
    {
        if (!sense || sense(bus_.data) == high)
            return true;
        report(LogLevel::warning, otherwise);
        return false;
    }

    bool bus_is_idle() const
    {
        const bool sda = !bus_.get_sda || bus_.get_sda(bus_.data);
        const bool scl = !bus_.get_scl || bus_.get_scl(bus_.data);
        if (!sda || !scl)
            dev_printk(LogLevel::warning, nullptr, "%s: bus seems to be busy (scl=%d, sda=%d)\n", name_, scl,
                       sda);
        return sda && scl;
    }

    bool sda_follows() const
    {
        lines_.sda_low();
        if (!expect(bus_.get_sda, false, "SDA stuck high!") ||
            !expect(bus_.get_scl, true, "SCL unexpected low while pulling SDA low!"))
            return false;
        lines_.sda_high();
        return expect(bus_.get_sda, true, "SDA stuck low!") &&
               expect(bus_.get_scl, true, "SCL unexpected low while pulling SDA high!");
    }

    bool scl_follows() const
    {
        lines_.scl_low();
        if (!expect(bus_.get_scl, false, "SCL stuck high!") ||
            !expect(bus_.get_sda, true, "SDA unexpected low while pulling SCL low!"))
            return false;
        std::ignore = lines_.sclhi();
        return expect(bus_.get_scl, true, "SCL stuck low!") &&
               expect(bus_.get_sda, true, "SDA unexpected low while pulling SCL high!");
    }

    Lines lines_;
    const softi2c_data& bus_;
    const char* name_;
};

} // namespace

bool check_lines(i2c_adapter& adapter)
{
    const LineCheck check{adapter};
    const bool passed = check.run();
    if (passed)
        check.report(LogLevel::info, "Test OK");
    return passed;
}

} // namespace vestrel::kernel::softi2c
