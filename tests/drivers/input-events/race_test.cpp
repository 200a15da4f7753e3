// A producer, readers, opens, closes, grabs and a disconnect, all at once, in many interleavings.
#include "tests/drivers/input-events/event_file.h"

namespace vestrel::test {
namespace {

constexpr i32 packet_count = 80;
constexpr i32 events_per_packet = 4;

// Draws whole milliseconds from 0 to longest inclusive: 8ms has nine outcomes, 0ms only one.
void pause_up_to(host::Duration longest)
{
    host::sleep_for(host::random_source()() % (longest / 1ms + 1) * 1ms);
}

struct Race {
    /// The events are numbered from 1, and the end of each packet takes a number too.
    void produce(host::InputDevice& dev)
    {
        for (i32 packet = 0; packet < packet_count; ++packet) {
            const i32 start = packet_under_way;
            // Advanced before the first event goes out, so that a grabber reading it in mid-packet
            // gets the end of this very packet. With start at 4 it becomes 8, events 5, 6 and 7
            // follow, and the report that closes the packet carries 8.
            packet_under_way += events_per_packet;
            for (i32 number = start + 1; number < packet_under_way; ++number)
                dev.report(moved(number));
            dev.report({EV_SYN, SYN_REPORT, packet_under_way});
            if (host::random_source()() % 4 == 0)
                host::sleep_for(1ms);
        }
    }

    void read_until_hang_up(host::Duration longest_pause)
    {
        auto opened = host::File::open("event0");
        if (!opened)
            return;
        EventFile file{*std::move(opened), blocking};
        Events stream;
        while (file.last_status >= 0) {
            std::ranges::copy(file.read(1 + host::random_source()() % 9), std::back_inserter(stream));
            pause_up_to(longest_pause);
        }
        EXPECT_EQ(file.last_status, status(Error::enodev));
        streams.push_back(stream);
    }

    /// Notes from which packet to which it may have held the grab.
    void grab_now_and_then()
    {
        for (int round = 0; round < 6; ++round) {
            pause_up_to(4ms);
            auto opened = host::File::open("event0", nonblocking);
            if (!opened)
                return;
            // Read before the grab and again after the close, so the noted range may be wider than
            // the real grab but not narrower. It is noted even when the grab is refused.
            const i32 first = packet_under_way;
            if ((*opened)->ioctl(grab, 1))
                pause_up_to(1ms);
            // Three ways to let go: round 1 ungrabs, rounds 3 and 5 revoke, and the even rounds
            // leave it to the close.
            if (round % 2)
                std::ignore = (*opened)->ioctl(round == 1 ? grab : revoke, 0);
            opened->reset();
            grabs.emplace_back(first, packet_under_way);
        }
    }

    bool was_grabbed(i32 packet_end) const
    {
        return std::ranges::any_of(
            grabs, [&](auto held) { return packet_end >= held.first && packet_end <= held.second; });
    }

    /// Within a packet nothing is missing unannounced, and between packets only what a grab has taken.
    void check(const Events& stream)
    {
        std::optional<i32> previous;
        for (const input_value& event : stream) {
            if (event == dropped) {
                ++losses;
                // After an announced loss any number may come next, so the count starts afresh
                // from the next event.
                previous.reset();
                continue;
            }
            ASSERT_EQ(event.type == EV_SYN, event.value % events_per_packet == 0) << event;
            i32 expected = previous ? *previous + 1 : event.value;
            // Steps over whole packets only, and only while a grab may have covered them. After 4,
            // event 13 passes if the packets ending in 8 and 12 were grabbed: 5 becomes 9, then
            // 13. Event 6 after 4 fails either way.
            while (expected < event.value && expected % events_per_packet == 1 &&
                   was_grabbed(expected + events_per_packet - 1))
                expected += events_per_packet;
            ASSERT_EQ(event.value, expected);
            previous = event.value;
        }
        if (!stream.empty() && stream[0] != dropped)
            EXPECT_EQ(stream[0].value % events_per_packet, 1);
    }

    /// By the number of its end.
    i32 packet_under_way = 0;
    std::vector<std::pair<i32, i32>> grabs;
    std::vector<Events> streams;
    int losses = 0;
};

TEST(EventRace, NoPacketIsTornAndEveryLossIsAnnounced)
{
    int losses = 0;
    size_t events_read = 0;
    for (u32 seed = 1; seed <= 150 && !HasFailure(); ++seed) {
        EventBoard board{seed};
        auto dev = add_device(add_wheel);
        host::InputDevice& source = *dev;
        // The producer may still be reporting through source after the reset below, so this
        // reference has to outlast the tasks.
        const DeviceRef keeps_the_record = get_device(source);

        Race race;
        const host::Task tasks[] = {
            host::spawn("producer", [&] { race.produce(source); }),
            host::spawn("quick reader", [&] { race.read_until_hang_up(0ms); }),
            host::spawn("slow reader", [&] { race.read_until_hang_up(8ms); }),
            host::spawn("late reader",
                        [&] {
                            pause_up_to(10ms);
                            race.read_until_hang_up(1ms);
                        }),
            host::spawn("grabber", [&] { race.grab_now_and_then(); }),
            host::spawn("other grabber", [&] { race.grab_now_and_then(); }),
        };
        pause_up_to(30ms);
        // The disconnect is what ends the readers' loops; without it the joins would wait for
        // ever.
        dev.reset();
        std::ranges::for_each(tasks, host::join);

        for (const Events& stream : race.streams) {
            race.check(stream);
            events_read += stream.size();
        }
        losses += race.losses;
    }
    // Without losses the runs would say nothing about whether a loss is announced.
    EXPECT_GT(losses, 10);
    EXPECT_GT(events_read, 10'000);
}

} // namespace
} // namespace vestrel::test
