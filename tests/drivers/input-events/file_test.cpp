// Event nodes: their making, their rings, and every file operation but ioctl.
#include "platform/host/hardware.h"
#include "tests/drivers/input-events/event_file.h"
#include "tests/drivers/input-events/full_device.h"

namespace vestrel::test {
namespace {

using testing::IsEmpty;

struct EventNode : testing::Test {
    EventBoard board;
    host::OwnedInputDevice dev = add_device(furnish);
};

Events moves(i32 first, i32 last)
{
    Events events;
    for (i32 distance = first; distance <= last; ++distance)
        events.push_back(moved(distance));
    return events;
}

Events operator+(Events events, const Events& more)
{
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

TEST_F(EventNode, IsNamedAfterItsMinor)
{
    const auto silent = add_device([](auto& mute) { mute.evbit = {}; });
    std::vector<host::OwnedInputDevice> others;
    for (int count = 0; count < 32; ++count)
        others.push_back(add_device(add_wheel));

    for (const auto [name, minor] : {std::pair{"event0", 64}, {"event31", 95}, {"event256", 256}}) {
        const EventFile file{blocking, name};
        EXPECT_EQ(file->node().devt.value, 13U << 20 | minor);
        EXPECT_STREQ(file->node().dev_class->name, "input");
        EXPECT_FALSE(file->seekable());
    }
    EXPECT_EQ(EventFile(blocking, "event1")->node().parent, others[0].get());

    others[4].reset();
    EXPECT_EQ(host::File::open("event5").error(), Error::enoent);
    host::inject({"input_get_new_minor"});
    host::expect_log("inputchr: failed to reserve new minor: -28");
    host::allow_log("inputchr cannot connect: -28");
    others.push_back(add_device(add_wheel));
    others.push_back(add_device(add_wheel));
    EXPECT_EQ(EventFile(blocking, "event5")->node().parent, others.back().get());
}

TEST_F(EventNode, HoldsTheDeviceOpenWhileItHasClients)
{
    std::string calls;
    dev->on_open = [&] { return (calls += "open ").size() == 5 ? Error::eio : Error::none; };
    dev->on_close = [&] { calls += "close "; };

    EXPECT_EQ(host::File::open("event0").error(), Error::eio);
    std::optional<EventFile> first{std::in_place};
    std::optional<EventFile> second{std::in_place};
    first.reset();
    EXPECT_EQ(calls, "open open ");
    EXPECT_EQ(host::unload_module("inputchr").error(), Error::ebusy);
    second.reset();
    EXPECT_EQ(calls, "open open close ");
}

// A device that is there before the handler still gets its node, and loses it with the handler.
TEST_F(EventNode, ComesAndGoesWithTheModule)
{
    ASSERT_OK(host::unload_module("inputchr"));
    EXPECT_EQ(host::File::open("event0").error(), Error::enoent);
    ASSERT_OK(host::load_module("inputchr"));
    EXPECT_EQ(EventFile(blocking, "event0")->node().parent, dev.get());
}

TEST_F(EventNode, OverflowLeavesTheNewestEventsAndSaysSo)
{
    EventFile native;
    EventFile compat{nonblocking_compat};
    report(*dev, moves(1, 70) + Events{syn});

    const Events expected = Events{dropped} + moves(64, 70) + Events{syn};
    EXPECT_EQ(native.read(), expected);
    EXPECT_EQ(native.last_status, 216);
    EXPECT_EQ(compat.read(), expected);
    EXPECT_EQ(compat.last_status, 144);
    EXPECT_EQ(compat.last_time, native.last_time);
}

TEST_F(EventNode, RingHoldsEightOfTheDevicesPackets)
{
    // The last ring is larger than physically contiguous memory serves.
    for (const auto [hint, slots] : {std::pair{0, 64}, {8, 64}, {9, 128}, {33, 512}, {20000, 262144}}) {
        dev->hint_events_per_packet = hint;
        EventFile file;
        const Events most = moves(1, slots - 2) + Events{syn};
        report(*dev, most);
        EXPECT_EQ(file.read(slots), most) << hint;
        report(*dev, Events{moved(1)} + most);
        EXPECT_EQ(file.read(slots), (Events{dropped, syn})) << hint;
    }
}

TEST_F(EventNode, AHintWhoseRingSizeWouldOverflowIsRefused)
{
    for (const u32 hint : {0x1000'0001U, 0x2000'0000U, 0xffff'ffffU}) {
        dev->hint_events_per_packet = hint;
        EXPECT_EQ(host::File::open("event0").error(), Error::enomem) << hint;
    }
}

TEST_F(EventNode, DeliveryAllocatesNothingAndWakesOnceABatch)
{
    EventFile file;
    ASSERT_OK(file->subscribe_to_sigio(true));
    input_handle& handle = *dev->bindings[0].handle;
    const auto deliver = [&](const Events& batch) {
        const auto locked = spin_lock_irqsave(dev->event_lock);
        EXPECT_EQ(handle.handler->events(handle, batch), batch.size());
    };
    const size_t allocations = host::allocation_count();

    deliver({syn, moved(1)});
    EXPECT_EQ(file->wakeups(), 0);
    EXPECT_THAT(file.read(), IsEmpty()) << "half a packet";

    deliver({syn, syn, {0xffff, 1, 2}, syn, moved(3)});
    EXPECT_EQ(file->wakeups(), 1);
    EXPECT_EQ(file->sigio_count(SigioBand::input), 2);
    EXPECT_EQ(file.read(), (Events{moved(1), syn, {0xffff, 1, 2}, syn}));
    EXPECT_EQ(host::allocation_count(), allocations);

    ASSERT_OK(file->subscribe_to_sigio(false));
    deliver({syn});
    EXPECT_EQ(file->sigio_count(SigioBand::input), 2);
}

TEST_F(EventNode, ReadsWholeEventsOnly)
{
    EventFile file;
    const EventFile waiting{blocking};
    host::UserBuffer buffer{40};
    const auto read = [&](size_t count) { return status(file->read(buffer.pointer(), count)); };

    EXPECT_EQ(read(24), status(Error::eagain));
    EXPECT_EQ(read(0), status(Error::eagain));
    EXPECT_EQ(status(waiting->read(buffer.pointer(), 0)), 0);

    report(*dev, moves(1, 4) + Events{syn});
    EXPECT_EQ(read(0), 0);
    EXPECT_EQ(read(20), status(Error::einval));
    EXPECT_EQ(read(30), 24);
    EXPECT_EQ(read(SIZE_MAX), status(Error::efault)) << "the third event does not fit";
    EXPECT_EQ(file.read(), (Events{moved(4), syn}));
}

TEST_F(EventNode, BlockedReaderEndsWithAPacketASignalARevocationOrTheDevice)
{
    std::optional<EventFile> file;
    host::Task reader;
    const auto woken_by = [&](const std::function<void()>& cause) {
        file.emplace(blocking);
        reader = host::spawn("reader", [&] { file->read(); });
        host::sleep_for(1s);
        EXPECT_FALSE(reader->finished);
        cause();
        host::join(reader);
        return file->last_status;
    };

    EXPECT_EQ(woken_by([&] { report(*dev, {moved(1), syn}); }), 48);
    EXPECT_EQ(woken_by([&] { reader->signal_pending = true; }), status(Error::erestartsys));
    EXPECT_EQ(woken_by([&] { file->ioctl(revoke, 0); }), status(Error::enodev));
    EXPECT_EQ(woken_by([&] { dev.reset(); }), status(Error::enodev));
}

TEST_F(EventNode, WritesAreInjected)
{
    dev->hint_events_per_packet = 32;
    EventFile file;
    EventFile compat{nonblocking_compat};
    EXPECT_EQ(compat.write({moved(7), syn}), 32);
    EXPECT_EQ(file.read(), (Events{moved(7), syn}));
    EXPECT_EQ(file.last_time, host::clock_offsets().realtime) << "not the writer's time";

    EXPECT_EQ(file.write(moves(1, 171)), 4080);
    dev->end_packet();
    EXPECT_EQ(file.read(), moves(1, 170) + Events{syn});

    host::UserBuffer one_and_a_half{36};
    const auto write = [&](size_t count) { return status(file->write(one_and_a_half.pointer(), count)); };
    EXPECT_EQ(write(0), 0);
    EXPECT_EQ(write(23), status(Error::einval));
    EXPECT_EQ(write(47), 24);
    dev->report(moved(9));
    EXPECT_EQ(write(48), status(Error::efault));
    EXPECT_EQ(file.read(), (Events{moved(9), syn})) << "the event before the fault";
}

TEST_F(EventNode, PollFollowsPacketsAndAccess)
{
    constexpr u32 anything = ~0U;
    EventFile file;
    EXPECT_EQ(file->poll(anything), 0x104);

    host::Task later = host::spawn("device", [&] {
        host::sleep_for(5ms);
        report(*dev, {moved(1), syn});
    });
    EXPECT_EQ(file->poll(EPOLLIN, 1s), 0x1);
    EXPECT_EQ(host::now(), 5ms);
    EXPECT_EQ(file->poll(anything), 0x145);
    host::join(later);

    file.ioctl(revoke, 0);
    EXPECT_EQ(file->poll(anything), 0x59);
}

TEST_F(EventNode, DisconnectHangsUpEveryClient)
{
    int closes = 0;
    dev->on_close = [&] { ++closes; };
    std::optional<EventFile> file{std::in_place};
    EventFile other;
    ASSERT_OK(other->subscribe_to_sigio(true));
    EXPECT_EQ(file->ioctl(grab, 1), 0);

    const host::Task unplug = host::spawn("unplug", [&] { dev.reset(); });
    EXPECT_EQ(other->poll(EPOLLIN, 1s), 0x18);
    host::join(unplug);
    EXPECT_EQ(other->sigio_count(SigioBand::hang_up), 1);
    EXPECT_EQ(other.write({syn}), status(Error::enodev));
    EXPECT_EQ(other.ioctl(grab, 1), status(Error::enodev));
    file.reset();
    EXPECT_EQ(closes, 1);
}

TEST_F(EventNode, SignalInterruptsTheWaitForItsMutex)
{
    const auto idle = add_device(add_wheel);
    idle->on_open = [] {
        host::sleep_for(1s);
        return Result<>{};
    };
    const host::Task slow = host::spawn("slow", [] { EventFile{blocking, "event1"}; });
    host::settle();
    host::current_task().signal_pending = true;
    EXPECT_EQ(host::File::open("event1").error(), Error::eintr);
    host::join(slow);
}

TEST(EventNodeSweep, SurvivesEveryFailure)
{
    const auto use = [](sim::Board&) {
        auto dev = host::input_allocate_device().value_or({});
        if (!dev)
            return;
        furnish(*dev);
        auto opened =
            host::input_register_device(*dev) ? host::File::open("event0", nonblocking) : Error::enodev;
        if (!opened)
            return;

        EventFile file{*std::move(opened), nonblocking};
        std::ignore = file->subscribe_to_sigio(true);
        file.ioctl(grab, 1);
        host::UserBuffer codes{8, 0xff};
        file.exchange(0x40104593, input_mask{EV_REL, 8, codes.pointer().address});
        file.write({moved(1), syn});
        file.exchange(0x80084519, u64{});
        file.read();
    };
    // Without the touchpad's drivers, whose own sweep covers them.
    EXPECT_GT(sweep_failures("i2c-bitbang",
                             [&](sim::Board& board) {
                                 if (host::load_module("inputchr"))
                                     use(board);
                             }),
              20);
}

} // namespace
} // namespace vestrel::test
