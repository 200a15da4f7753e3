// Aggregate devices, and the counts of a generic PHY.

#include "platform/include/component.h"

#include "sim/hardware/display/phy.h"
#include "tests/support/board_test.h"

namespace vestrel::test {
namespace {

using sim::record_event;
using sim::take_events;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

Result<> bind_something(device& dev)
{
    const std::string name = dev.of_node->name;
    // Registered before the point of failure, so that a bind that fails still has something to
    // release and the tests can see whether that happens.
    host::devres_add(dev, [name] { record_event("release " + name); });
    record_event("bind " + name);
    return host::fault_point("bind", Error::eprobe_defer, name);
}

constexpr component_ops ops{
    .bind = [](device& dev, device&, void*) { return bind_something(dev); },
    .unbind = [](device& dev, device&, void*) { record_event("unbind " + dev.of_node->name); },
};

constexpr component_master_ops master_ops{
    .bind = [](device& dev) -> Result<> {
        // The master's own resource is acquired before its components bind, so it is released
        // after all of theirs. Its unbind records nothing, which is why no "unbind
        // display-controller" appears in the tests.
        TRY(bind_something(dev));
        return component_bind_all(dev, nullptr);
    },
    .unbind = [](device& dev) { component_unbind_all(dev, nullptr); },
};

/// No module is loaded, so any three devices will do.
struct Aggregate : testing::Test {
    // Leaves the aggregate one short: the master and first are there and second is missing, so
    // nothing binds until a test adds it.
    Aggregate()
    {
        component_match* match = nullptr;
        // Second is listed ahead of first, to tell list order from the order of addition, and once
        // more at the end, to show that a duplicate neither binds twice nor keeps the master
        // waiting.
        for (const device* listed : {&second, &first, &second})
            drm_of_component_match_add(master, match, component_compare_of, listed->of_node);
        must(component_master_add_with_match(master, master_ops, *match));
        must(component_add(first, ops));
    }

    ~Aggregate() override
    {
        // The master goes first, so that removing the component finds no aggregate to take apart.
        // The group then releases what was attached to the master, the match list included.
        component_master_del(master, master_ops);
        component_del(first, ops);
        host::devres_release_group(master, resources);
    }

    TestBoard board{"imx8mp-hdmi"};
    device& master = board.device_at("lcdif");
    device& first = board.device_at("bridge");
    device& second = board.device_at("socket");
    // Members are initialised before the constructor's body runs, so the group is open by the time
    // the match list is built.
    host::DevresGroup resources{host::devres_open_group(master).first, UINT64_MAX};
};

TEST_F(Aggregate, BindsWhenCompleteInTheOrderOfItsListAndUnbindsWhenOneLeaves)
{
    EXPECT_THAT(take_events(), IsEmpty());
    ASSERT_OK(component_add(second, ops));
    EXPECT_THAT(take_events(), ElementsAre("bind display-controller", "bind connector", "bind transmitter"));
    EXPECT_EQ(host::all_devices().back(), &master) << "the master has to wake after its components";

    // One component leaving takes down the whole aggregate, in reverse order of binding, and each
    // component's resources go right after its unbind.
    component_del(second, ops);
    EXPECT_THAT(take_events(), ElementsAre("unbind transmitter", "release transmitter", "unbind connector",
                                           "release connector", "release display-controller"));
}

TEST_F(Aggregate, AFailedBindIsUndoneAndFailsTheAdditionThatStartedIt)
{
    // The connector has bound by then and is unbound again. The transmitter failed in its own
    // bind, so it is released without an unbind.
    host::inject({.call = "bind", .subject = "transmitter"});
    EXPECT_EQ(component_add(second, ops).error(), Error::eprobe_defer);
    EXPECT_THAT(take_events(), ElementsAre("bind display-controller", "bind connector", "bind transmitter",
                                           "release transmitter", "unbind connector", "release connector",
                                           "release display-controller"));
    // The failed addition left nothing registered, so the same component can be added again, and
    // this time no fault is injected. The destructor removes first alone, so second has to go
    // here.
    EXPECT_OK(component_add(second, ops));
    component_del(second, ops);
}

TEST(Phy, IsSwitchedOnlyBetweenZeroAndOneAndHasToEndAtZero)
{
    sim::Board board{"test-rig"};
    phy* dphy = must(devm_phy_get(board.device_at("first"), "dphy"));
    EXPECT_EQ(devm_phy_get(board.device_at("first"), "other").error(), Error::enodev);

    // The count goes from 0 to -1 and back to 0, neither of which is a step from zero to one, so
    // the PHY is not touched.
    ASSERT_OK(phy_power_off(dphy));
    ASSERT_OK(phy_power_on(dphy));
    EXPECT_THAT(take_events(), IsEmpty());
    ASSERT_OK(phy_power_on(dphy));
    ASSERT_OK(phy_power_on(dphy));
    // After 0, 1, 2 this returns the count to 1. The PHY stays on, no "off" is recorded, and the
    // board finds the count left at 1 when it finishes.
    ASSERT_OK(phy_power_off(dphy));
    EXPECT_THAT(take_events(), ElementsAre("dphy on"));
    EXPECT_THAT(board.finish(), Contains(HasSubstr("power count 1")));
}

} // namespace
} // namespace vestrel::test
