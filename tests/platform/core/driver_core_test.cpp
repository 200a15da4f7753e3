// Modules, probing, managed resources and system sleep.

#include "platform/include/i2c_client.h"
#include "platform/include/pm_runtime.h"
#include "platform/include/time.h"
#include "tests/support/board_test.h"

namespace vestrel::test {
namespace {

using sim::record_event;
using sim::take_events;
using testing::ElementsAre;

// Records a power callback together with its driver's name. The event is a template argument, so
// each instantiation is a plain function that fits into dev_pm_ops.
template <const char* what>
Result<> record(device& dev)
{
    record_event(host::format("%s %s", what, dev.driver->name));
    // The event is recorded before the fault point, so a callback that is made to refuse still
    // shows up in the list, as "suspend second" does in the sleep test.
    return host::fault_point(what, Error::ebusy, dev.driver->name);
}

// Named arrays at namespace scope, because a string literal cannot be a template argument.
constexpr char suspend[] = "suspend", resume[] = "resume", power_off[] = "power off", power_on[] = "power on";
constexpr dev_pm_ops recording_pm =
    system_sleep_pm_ops(record<suspend>, record<resume>, record<power_off>, record<power_on>);

/// Waits for the second block, which in turn waits for the child that it creates itself.
Result<> probe_first(platform_device& dev)
{
    // Both actions are registered before the probe can defer, so each deferred try runs them as
    // well. The fixture throws those events away.
    TRY(devm_add_action_or_reset(dev, [](void*) { record_event("release older"); }, nullptr));
    TRY(devm_add_action_or_reset(dev, [](void*) { record_event("release newer"); }, nullptr));
    TRY(devm_pm_runtime_enable(dev));
    return host::find_device("2000.block")->driver ? Error::none : Error::eprobe_defer;
}

Result<> probe_second(platform_device& dev)
{
    // Creates the child before anything below can defer. When its driver is already registered the
    // child binds here, and a deferral afterwards takes it away again.
    TRY(devm_of_platform_populate(dev));
    // Passes unless a test injects a fault under this name.
    TRY(host::fault_point("probe second", Error::eprobe_defer));
    return host::find_device("child")->driver ? Error::none : Error::eprobe_defer;
}

constexpr of_device_id first_ids[] = {{"vestrel,first"}}, second_ids[] = {{"vestrel,second"}},
                       child_ids[] = {{"vestrel,child"}};
// The order matters: first needs second, and second needs child, whose driver comes last. The
// earlier two therefore have to defer and can succeed only after the third is registered.
constexpr platform_driver drivers[] = {
    {.driver = {"first", first_ids, &recording_pm}, .probe = probe_first},
    {.driver = {"second", second_ids, &recording_pm}, .probe = probe_second},
    {.driver = {"child", child_ids, &recording_pm}, .probe = [](platform_device&) { return Result<>{}; }},
};

struct DriverCore : testing::Test {
    // The body of a destructor runs before the members are destroyed, so the drivers are gone
    // before the board is.
    ~DriverCore() override
    {
        for (const platform_driver& driver : drivers)
            platform_driver_unregister(driver);
    }

    void register_drivers()
    {
        for (const platform_driver& driver : drivers)
            must(platform_driver_register(driver));
        // Drops the events of the probes and of their deferred tries, so that a test sees only
        // what it causes itself.
        take_events();
    }

    // Has to stay ahead of the reference below, which is initialised from it.
    TestBoard board{"test-rig"};
    device& first = board.device_at("first");
};

TEST_F(DriverCore, AChainOfDeferralsResolvesAndResourcesGoInReverse)
{
    register_drivers();
    // Reaching success takes two steps: child lets second bind, and second lets first bind.
    EXPECT_EQ(host::probe_result(first), Error::none);
    host::unbind(first);
    EXPECT_THAT(take_events(), ElementsAre("release newer", "release older"));
}

// The consumer looks for its supplier at 0 ms and finds it unbound, the supplier binds at 5 ms,
// and the consumer defers at 10 ms on its outdated answer. No later binding would prompt another
// try, so the core has to notice that one happened during the probe.
TEST(DriverCoreRace, AProbeThatDefersAfterAnotherTaskBoundItsSupplierIsTriedAgain)
{
    TestBoard board{"test-rig"};
    static constexpr of_device_id second_only[] = {{"vestrel,second"}};
    static constexpr platform_driver supplier{.driver = {"supplier", second_only},
                                              .probe = [](platform_device&) { return Result<>{}; }};
    static constexpr platform_driver consumer{
        .driver = {"consumer"},
        .probe = [](platform_device&) -> Result<> {
            // Read before the sleep on purpose: reading it afterwards would find the supplier
            // bound and close the race.
            const bool ready = host::find_device("2000.block")->driver;
            msleep(10);
            return ready ? Error::none : Error::eprobe_defer;
        },
    };
    ASSERT_OK(platform_driver_register(consumer));
    host::spawn("late module", [] {
        msleep(5);
        must(platform_driver_register(supplier));
    });
    platform_device* dev = must(platform_device_register_data(board.device_at("first"), "consumer", {}));
    host::settle();
    EXPECT_EQ(host::probe_result(*dev), Error::none);

    // The test registered this device itself, so it also has to remove it, here while its driver
    // is still present.
    platform_device_unregister(*dev);
    platform_driver_unregister(supplier);
    platform_driver_unregister(consumer);
}

TEST(DriverCoreShutdown, NoAutosuspendThatIsStillDueReachesADeviceAfterItsShutdown)
{
    TestBoard board{"test-rig"};
    static constexpr of_device_id first_only[] = {{"vestrel,first"}};
    static constexpr dev_pm_ops runtime_pm{.runtime_suspend = [](device&) -> Result<> {
                                               record_event("runtime suspend");
                                               return {};
                                           },
                                           .runtime_resume = [](device&) { return Result<>{}; }};
    static constexpr platform_driver driver{
        .driver = {"lazy", first_only, &runtime_pm},
        .probe = [](platform_device& dev) -> Result<> {
            TRY(devm_pm_runtime_enable(dev));
            // The get and put below leave the count at zero with a suspend due 100 ms later.
            pm_runtime_use_autosuspend(dev, 100);
            TRY(pm_runtime_resume_and_get(dev));
            pm_runtime_mark_last_busy(dev);
            pm_runtime_put_autosuspend(dev);
            return {};
        },
        .shutdown = [](platform_device&) { record_event("shutdown"); },
    };
    board.power_on();
    ASSERT_OK(platform_driver_register(driver));
    // At 50 ms the suspend is still due. The second sleep ends at 150 ms, past its time, so a
    // suspend that survived the shutdown would appear in the events.
    host::sleep_for(50ms);
    host::system_shutdown();
    host::sleep_for(100ms);
    EXPECT_THAT(take_events(), ElementsAre("shutdown"));
}

TEST_F(DriverCore, AProbeThatBindsItsChildAndThenDefersIsNotRetriedForEver)
{
    // Each try creates and binds the child before it defers. If that binding counted as a reason
    // to try again, the probe would set itself off over and over, and 1000 faults are enough to
    // expose that.
    host::inject({.call = "probe second", .times = 1000});
    register_drivers();
    EXPECT_EQ(host::probe_result(board.device_at("second")), Error::eprobe_defer);
    // The deferred probe has undone its managed population, so the child is gone too.
    EXPECT_EQ(host::find_device("child"), nullptr);
}

TEST_F(DriverCore, SleepTakesDependentsFirstAndARefusalWakesThemAgain)
{
    register_drivers();
    // The subject is compared with the driver's name, so the suspends of first and child go
    // through.
    host::inject({.call = "suspend", .subject = "second"});
    EXPECT_EQ(host::system_suspend().error(), Error::ebusy);
    // The child goes before its parent. Those already asleep wake in reverse order, and second,
    // which refused, gets no resume.
    EXPECT_THAT(take_events(), ElementsAre("suspend first", "suspend child", "suspend second", "resume child",
                                           "resume first"));
}

TEST_F(DriverCore, RuntimePowerFollowsTheLastReferenceButNotDuringSleep)
{
    register_drivers();
    ASSERT_OK(pm_runtime_get_sync(first));
    ASSERT_OK(pm_runtime_get_sync(first));
    // Two gets and one put leave one reference, so the device is powered on once and not yet off.
    pm_runtime_put_sync(first);
    EXPECT_THAT(take_events(), ElementsAre("power on first"));

    ASSERT_OK(host::system_suspend());
    // Drops the last reference while the system sleeps. The device has to stay active until the
    // system has resumed.
    pm_runtime_put_sync(first);
    EXPECT_TRUE(pm_runtime_active(first));
    ASSERT_OK(host::system_resume());
    host::settle();
    // Looks at the last event alone, since the suspends and resumes of the three drivers come
    // before it.
    EXPECT_EQ(take_events().back(), "power off first");
}

TEST_F(DriverCore, AnAdapterTakesItsClientsAndTheirChildrenWithIt)
{
    register_drivers();
    static constexpr i2c_driver client_driver{
        .driver = {"client", child_ids},
        .probe =
            [](i2c_client& client) {
                // The function device is a child of the client, and its removal is tied to the
                // client's managed resources, so unbinding the client unregisters it.
                return devm_add_action_or_reset<platform_device_unregister>(
                    client, *must(platform_device_register_data(client, "function", {})));
            },
    };
    constexpr i2c_algorithm unused{};
    i2c_adapter adapter{.name = "test", .algo = &unused};
    // The adapter borrows the node of second, whose child becomes a client at the address 0x50 set
    // below.
    adapter.dev.of_node = &host::node("second");
    host::node("child").set_cells("reg", {0x50});
    ASSERT_OK(i2c_register_driver(client_driver));
    ASSERT_OK(i2c_add_adapter(adapter));
    EXPECT_NE(host::find_device("function.0.auto"), nullptr);

    // The adapter goes while the client driver is still registered, so the function's
    // disappearance is the adapter's doing.
    i2c_del_adapter(adapter);
    EXPECT_EQ(host::find_device("function.0.auto"), nullptr);
    i2c_del_driver(client_driver);
}

TEST(PlatformBus, MakesDevicesOfTheChildrenOfASimpleBusAndOnlyOfAvailableNodes)
{
    TestBoard board{"test-rig"};
    // No driver is registered in this test, so the child can come only from the bus walking its
    // simple-bus parent. The properties are set before power_on, which makes the devices.
    host::node("second").set_string("compatible", "simple-bus");
    host::node("second").set_string("status", "ok");
    host::node("first").set_string("status", "disabled");
    board.power_on();
    EXPECT_NE(host::find_device("2000.block"), nullptr);
    EXPECT_NE(host::find_device("child"), nullptr);
    EXPECT_EQ(host::find_device("1000.block"), nullptr);
}

TEST(I2cCore, MakesNoSecondClientAtAnAddressInUse)
{
    TestBoard board{"i2c-bitbang"};
    // Gives the second node the address that eeprom uses. Its name stays as it was, which is why
    // the message still says 2a5.
    host::node("far_eeprom").set_cells("reg", {0x50});
    host::expect_log("i2c-0: no client is made for /i2c@1000/eeprom@2a5: address 0x50 is in use");
    ASSERT_OK(board.bring_up());
    // The name is made of the adapter's number and the address in four hex digits. The node shows
    // which of the two got the client.
    EXPECT_EQ(host::find_device("0-0050")->of_node, &host::node("eeprom"));
}

TEST(Modules, LoadAfterTheirDependenciesAndUnloadBeforeThem)
{
    TestBoard board{"i2c-bitbang"};
    ASSERT_OK(host::load_module("wire-i2c"));
    // Asking for wire-i2c also brought in softi2c, which comes first in the list.
    ASSERT_EQ(host::loaded_modules().size(), 2U);
    EXPECT_STREQ(host::loaded_modules()[0]->name, "softi2c");
    // The library is refused while wire-i2c depends on it. Unloading wire-i2c leaves it loaded, so
    // it needs an unload of its own.
    EXPECT_EQ(host::unload_module("softi2c").error(), Error::ebusy);
    EXPECT_OK(host::unload_module("wire-i2c"));
    EXPECT_OK(host::unload_module("softi2c"));
    EXPECT_EQ(host::load_module("softi2c", {{"no_such_parameter", 1}}).error(), Error::einval);

    // A module that is loaded again starts from its initial data.
    ASSERT_OK(host::load_module("softi2c", {{"bit_test", 2}}));
    ASSERT_OK(host::unload_module("softi2c"));
    ASSERT_OK(host::load_module("softi2c"));
    const module_info& library = *host::loaded_modules()[0];
    EXPECT_STREQ(library.description, "I2C-Bus bit-banging algorithm");
    EXPECT_FALSE(library.init || library.exit);
    ASSERT_EQ(library.parameters.size(), 1U);
    const module_parameter& bit_test = library.parameters[0];
    EXPECT_STREQ(bit_test.name, "bit_test");
    // The earlier load set this to 2, so 0 shows that the value did not survive the unload.
    EXPECT_EQ(*bit_test.value, 0);
    EXPECT_EQ(bit_test.mode, 0444);
    EXPECT_STREQ(bit_test.description, "lines testing - 0 off; 1 report; 2 fail if stuck");
}

} // namespace
} // namespace vestrel::test
