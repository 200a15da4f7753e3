// The ioctls of an event node, by their published numbers.
#include "platform/include/rcu.h"
#include "tests/drivers/input-events/event_file.h"
#include "tests/drivers/input-events/full_device.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const long einval = status(Error::einval);
const long efault = status(Error::efault);

constexpr u32 get_mask = 0x80104592;
constexpr u32 set_mask = 0x40104593;
constexpr u32 set_clock = 0x400445a0;
constexpr u32 erase_effect = 0x40044581;

constexpr u32 reading(u32 number, u32 size)
{
    return 0x80004500 | size << 16 | number;
}

constexpr u32 writing(u32 number, u32 size)
{
    return 0x40004500 | size << 16 | number;
}

template <size_t count>
using Ints = std::array<i32, count>;

struct Ioctl : testing::Test {
    /// What the command writes, provided that it returns just that length.
    static std::vector<u8> fetch(EventFile& from, u32 number, u32 size = 1000)
    {
        host::UserBuffer buffer{size, 0xee};
        const long length = from.ioctl(reading(number, size), buffer.pointer().address);
        if (length < 0)
            return {};
        EXPECT_THAT(buffer.bytes().subspan(length), testing::Each(0xee));
        return {buffer.contents().begin(), buffer.contents().begin() + length};
    }

    static long mask(EventFile& of, u32 type, const std::vector<u8>& bits)
    {
        host::UserBuffer codes{bits};
        return of.exchange(set_mask,
                           input_mask{type, static_cast<u32>(bits.size()), codes.pointer().address});
    }

    static std::vector<u8> mask_of(EventFile& of, u32 type, u32 size)
    {
        host::UserBuffer codes{size, 0xee};
        EXPECT_EQ(of.exchange(get_mask, input_mask{type, size, codes.pointer().address}), 0);
        return codes.contents();
    }

    static std::vector<u8> bitmap(size_t size, std::initializer_list<size_t> bits)
    {
        std::vector<u8> bytes(size);
        for (const size_t index : bits)
            bytes[index / 8] |= 1 << index % 8;
        return bytes;
    }

    static long upload(EventFile& by, i16& id, u32 size = 48)
    {
        std::array<i16, 24> effect{rumble, id};
        const long result = by.exchange(writing(0x80, size), effect);
        id = effect[1];
        return result;
    }

    EventBoard board;
    host::OwnedInputDevice dev = add_device(furnish);
    host::OwnedInputDevice bare_dev = add_device(add_wheel);
    EventFile file;
    EventFile compat{nonblocking_compat};
    EventFile bare{nonblocking, "event1"};
};

TEST_F(Ioctl, Identity)
{
    i32 version = 0;
    EXPECT_EQ(file.exchange(0x80044501, version), 0);
    EXPECT_EQ(version, 0x010001);
    std::array<u16, 4> id{};
    EXPECT_EQ(file.exchange(0x80084502, id), 0);
    EXPECT_THAT(id, ElementsAre(0x18, 0x1209, 1, 0x100));

    EXPECT_THAT(fetch(file, 0x06, 64), testing::ElementsAreArray("Test pad"));
    EXPECT_THAT(fetch(file, 0x06, 4), ElementsAre('T', 'e', 's', 't'));
    EXPECT_THAT(fetch(file, 0x07), testing::ElementsAreArray("bench/0"));
    EXPECT_EQ(file.exchange(reading(0x08, 8), u64{}), status(Error::enoent));

    host::UserBuffer low{4};
    const u64 with_junk_above = low.pointer().address | u64{0xdead} << 32;
    EXPECT_EQ(compat.ioctl(0x80044501, with_junk_above), 0);
    EXPECT_EQ(file.ioctl(0x80044501, with_junk_above), efault);
}

TEST_F(Ioctl, BitmapsComeInTheCallersWords)
{
    report(*dev, {{EV_KEY, 767, 1}, {EV_LED, 3, 1}, {EV_SND, 2, 1}, {EV_SW, 17, 1}, syn});
    const struct {
        u32 number;
        size_t native_size;
        size_t compat_size;
        std::initializer_list<size_t> bits;
    } cases[] = {
        {0x09, 8, 4, {0, 2}},
        {0x18, 96, 96, {767}},
        {0x19, 8, 4, {3}},
        {0x1a, 8, 4, {2}},
        {0x1b, 8, 4, {17}},
        {0x20, 8, 4, {0, 1, 2, 3, 4, 5, 17, 18, 20, 21}},
        {0x21, 96, 96, {key_a, key_b, 767}},
        {0x22, 8, 4, {0, 1}},
        {0x23, 8, 8, {0, 0x2f, 0x35, 0x39}},
        {0x24, 8, 4, {4}},
        {0x25, 8, 4, {17}},
        {0x31, 8, 4, {3}},
        {0x32, 8, 4, {2}},
        {0x35, 16, 16, {rumble}},
    };
    for (const auto& [number, native_size, compat_size, bits] : cases) {
        EXPECT_EQ(fetch(file, number), bitmap(native_size, bits)) << number;
        EXPECT_EQ(fetch(compat, number), bitmap(compat_size, bits)) << number;
    }
    EXPECT_EQ(fetch(file, 0x21, 10), bitmap(10, {key_a, key_b}));
    EXPECT_EQ(file.ioctl(reading(0x21, 0), ~u64{0}), 0);
    EXPECT_EQ(file.exchange(reading(0x20 + EV_REP, 8), u64{}), einval);
}

TEST_F(Ioctl, StateCopyTakesItsEventsOutOfTheQueue)
{
    const input_value press_a{EV_KEY, key_a, 1}, press_b{EV_KEY, key_b, 1}, release_a{EV_KEY, key_a, 0};
    report(*dev, {press_a, syn, moved(1), press_b, moved(2), syn, release_a, syn, moved(3), syn});
    EXPECT_EQ(fetch(file, 0x18), bitmap(96, {key_b}));
    EXPECT_EQ(file.read(), (Events{syn, moved(1), moved(2), syn, moved(3), syn}));
    EXPECT_EQ(compat.read().size(), 10) << "another client's queue";

    report(*dev, {moved(4), press_a, syn});
    EXPECT_EQ(file.exchange(reading(0x18, 96), u64{}), efault);
    EXPECT_EQ(file.read(), (Events{moved(4), syn}));
    dev->end_packet();
    EXPECT_EQ(file.read(), (Events{dropped, syn}));

    report(*dev, Events(62, moved(5)));
    dev->end_packet();
    EXPECT_EQ(file.exchange(reading(0x18, 96), u64{}), efault);
    dev->end_packet();
    EXPECT_EQ(file.read(), (Events{dropped, syn})) << "the notice itself overflowed the ring";
}

TEST_F(Ioctl, MasksFilterByTypeAndCode)
{
    const Events all{moved(1), {EV_REL, REL_Y, 2}, {EV_MSC, 4, 3}, syn};
    EXPECT_EQ(mask(file, EV_REL, bitmap(8, {REL_Y})), 0);
    EXPECT_EQ(mask(compat, 0, bitmap(4, {EV_MSC})), 0);
    report(*dev, all);
    EXPECT_EQ(file.read(), (Events{all[1], all[2], syn}));
    EXPECT_EQ(compat.read(), (Events{all[2], syn}));

    EXPECT_EQ(mask(file, EV_REL, {}), 0);
    const u64 wakeups = file->wakeups();
    report(*dev, {all[1], syn});
    EXPECT_THAT(file.read(), IsEmpty());
    EXPECT_EQ(file->wakeups(), wakeups);

    EXPECT_EQ(mask(file, EV_KEY, bitmap(200, {767, 768})), 0);
    report(*dev, {{EV_KEY, key_a, 1}, {EV_KEY, 767, 1}, syn});
    EXPECT_EQ(file.read(), (Events{{EV_KEY, 767, 1}, syn}));
}

TEST_F(Ioctl, MasksReadBack)
{
    using Buffer = std::vector<u8>;
    for (const auto [type, size] : {std::pair{0, 8},
                                    {1, 96},
                                    {2, 8},
                                    {3, 8},
                                    {4, 8},
                                    {5, 8},
                                    {17, 8},
                                    {18, 8},
                                    {21, 16},
                                    {20, 0},
                                    {25, 0},
                                    {32, 0},
                                    {-1, 0}}) {
        EXPECT_EQ(mask(file, type, Buffer(12)), size ? einval : 0) << type;
        Buffer expected(size, 0xff);
        expected.resize(100);
        EXPECT_EQ(mask_of(file, type, 100), expected) << type;
    }

    EXPECT_EQ(mask(compat, EV_REL, Buffer(6)), einval);
    EXPECT_EQ(mask(compat, EV_REL, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 0);
    EXPECT_EQ(mask_of(compat, EV_REL, 10), (Buffer{1, 2, 3, 4, 0xee, 0xee, 0xee, 0xee, 0, 0}));
    EXPECT_EQ(mask_of(compat, EV_REL, 3), (Buffer{1, 2, 3}));

    host::UserBuffer too_short{3};
    for (const u32 command : {get_mask, set_mask})
        EXPECT_EQ(compat.exchange(command, input_mask{EV_REL, 4, too_short.pointer().address}), efault);
    EXPECT_EQ(file.exchange(get_mask, input_mask{25, ~0U, too_short.pointer().address}), efault);
    EXPECT_EQ(mask_of(compat, EV_REL, 2), (Buffer{1, 2})) << "a failed change keeps the old mask";
}

TEST_F(Ioctl, EachClientHasItsClock)
{
    host::clock_offsets() = {.realtime = 1000s, .boottime = 20s};
    host::sleep_for(1'234'567'891ns);
    for (const auto [clock, time] : {std::pair{1, 1'234'567us}, {7, 21'234'567us}, {0, 1001'234'567us}}) {
        EXPECT_EQ(file.exchange(set_clock, i32{clock}), 0);
        report(*dev, {moved(1), syn});
        EXPECT_EQ(file.exchange(set_clock, i32{clock}), 0);
        EXPECT_EQ(file.read(), (Events{moved(1), syn}));
        EXPECT_EQ(file.last_time, time);
    }
    EXPECT_EQ(file.exchange(set_clock, 2), einval);

    EXPECT_EQ(compat.exchange(set_clock, 7), 0);
    EXPECT_THAT(compat.read(), IsEmpty());
    host::sleep_for(1s);
    dev->end_packet();
    EXPECT_EQ(compat.read(1), Events{dropped});
    EXPECT_EQ(compat.last_time, 21'234'567us);
}

TEST_F(Ioctl, GrabIsExclusiveUntilGivenUpRevokedOrClosed)
{
    std::optional<EventFile> holder;
    const std::function<void()> ways_out[] = {
        [&] { EXPECT_EQ(holder->ioctl(grab, 0), 0); },
        [&] { EXPECT_EQ(holder->ioctl(revoke, 0), 0); },
        [&] { holder.reset(); },
    };
    for (const auto& give_up : ways_out) {
        holder.emplace();
        EXPECT_EQ(holder->ioctl(grab, 1), 0);
        EXPECT_EQ(holder->ioctl(grab, 1), status(Error::ebusy));
        EXPECT_EQ(file.ioctl(grab, 1), status(Error::ebusy));
        EXPECT_EQ(file.ioctl(grab, 0), einval);
        report(*dev, {moved(1), syn});
        EXPECT_EQ(holder->read(), (Events{moved(1), syn}));

        const host::Task late_reader = host::spawn("late reader", [&] {
            const RcuReadGuard reading;
            host::spin_until([] { return false; }, 1ms);
            EXPECT_NE(dev->grab, nullptr) << "given up before the grace period is over";
        });
        host::settle();
        give_up();
        host::join(late_reader);
        EXPECT_EQ(dev->grab, nullptr);
        report(*dev, {moved(2), syn});
        EXPECT_EQ(file.read(), (Events{moved(2), syn}));
    }
    host::inject({.call = "input_grab_device", .error = Error::eintr});
    EXPECT_EQ(file.ioctl(grab, 1), status(Error::eintr));
    EXPECT_EQ(file.ioctl(grab, 1), 0);
}

TEST_F(Ioctl, RevocationIsForGood)
{
    EXPECT_EQ(file.ioctl(revoke, 1), einval);
    EXPECT_EQ(file.ioctl(revoke, 0), 0);
    report(*dev, {moved(1), syn});
    EXPECT_EQ(file->poll(~0U), 0x18) << "nothing is queued any more";
    EXPECT_EQ(file.ioctl(revoke, 0), status(Error::enodev));
    EXPECT_EQ(file.write({syn}), status(Error::enodev));
    EXPECT_EQ(compat.read().size(), 2);
}

TEST_F(Ioctl, AutoRepeat)
{
    Ints<2> times{};
    EXPECT_EQ(file.exchange(0x80084503, times), 0);
    EXPECT_THAT(times, ElementsAre(250, 33));
    EXPECT_EQ(file.exchange(0x40084503, Ints<2>{500, 20}), 0);
    dev->end_packet();
    EXPECT_EQ(file.read(), (Events{{EV_REP, 0, 500}, {EV_REP, 1, 20}, syn}));

    for (const u32 command : {0x80084503, 0x40084503U})
        EXPECT_EQ(bare.ioctl(command, 0), status(Error::enosys));
}

TEST_F(Ioctl, KeyMap)
{
    EXPECT_EQ(file.exchange(0x40084504, Ints<2>{0x70005, 100}), 0);
    input_keymap_entry second{.flags = 1, .index = 1};
    EXPECT_EQ(file.exchange(0x80284504, second), 0);
    EXPECT_EQ(second.keycode, 100);
    EXPECT_EQ(read_at<u32>(second.scancode), 0x70005);

    second.keycode = 101;
    EXPECT_EQ(file.exchange(0x40284504, second), 0);
    second.len = 33;
    second.keycode = 102;
    EXPECT_EQ(file.exchange(0x40284504, second), einval);
    Ints<2> pair{0x70005, -1};
    EXPECT_EQ(file.exchange(0x80084504, pair), 0);
    EXPECT_THAT(pair, ElementsAre(0x70005, 101));
    EXPECT_EQ(fetch(file, 0x21), bitmap(96, {key_a, 101, 767}));

    EXPECT_EQ(file.exchange(0x80084504, Ints<2>{7}), einval);
    EXPECT_EQ(file.exchange(0x80284504, input_keymap_entry{.flags = 1, .index = 2}), einval);
    EXPECT_EQ(file.exchange(0x40084504, Ints<2>{0x70005, 768}), einval);
}

TEST_F(Ioctl, Axes)
{
    const auto axis = [&](u32 code, u32 size = 100) {
        Ints<7> info;
        info.fill(-1);
        EXPECT_EQ(file.exchange(reading(0x40 + code, size), info), 0);
        return info;
    };
    dev->report({EV_ABS, ABS_X, 42});
    EXPECT_THAT(axis(0), ElementsAre(42, -5, 1000, 0, 0, 0, -1));
    EXPECT_THAT(axis(0, 8), ElementsAre(42, -5, -1, -1, -1, -1, -1));

    EXPECT_EQ(file.exchange(writing(0xff, 0x3fff), Ints<6>{1, 2, 3, 4, 5, 6}), 0);
    EXPECT_THAT(axis(0x3f), ElementsAre(1, 2, 3, 4, 5, 6, -1));
    EXPECT_EQ(file.exchange(writing(0xff, 22), Ints<6>{7, 2, 3, 4, 5, 6}), 0);
    EXPECT_THAT(axis(0x3f), ElementsAre(7, 2, 3, 4, 5, 0, -1));

    EXPECT_EQ(file.exchange(writing(0xc0 + 0x2f, 24), Ints<6>{}), einval);
    EXPECT_EQ(file.ioctl(writing(0xc0 + 0x2f, 24), 0), efault);
    EXPECT_EQ(bare.ioctl(reading(0x40, 24), 0), einval);
    EXPECT_EQ(bare.ioctl(writing(0xc0, 24), 0), einval);
}

TEST_F(Ioctl, SlotValues)
{
    report(*dev, {{EV_ABS, 0x35, 11}, {EV_ABS, 0x2f, 2}, {EV_ABS, 0x35, 33}, syn});
    const auto values = [&](u32 size) {
        Ints<5> buffer{0x35, -1, -1, -1, -1};
        EXPECT_EQ(file.exchange(reading(0x0a, size), buffer), 0);
        return buffer;
    };
    EXPECT_THAT(values(0x3fff), ElementsAre(0x35, 11, 0, 33, -1));
    EXPECT_THAT(values(15), ElementsAre(0x35, 11, 0, -1, -1));
    EXPECT_THAT(values(2), ElementsAre(0x35, -1, -1, -1, -1));

    for (const auto [code, result] :
         {std::pair{0x2f, einval}, {0x30, 0}, {0x3d, 0}, {0x3e, einval}, {-1, einval}})
        EXPECT_EQ(file.exchange(reading(0x0a, 16), Ints<4>{code}), result) << code;
    EXPECT_EQ(bare.exchange(reading(0x0a, 16), Ints<4>{0x35}), einval);
}

TEST_F(Ioctl, EffectsBelongToTheirFile)
{
    for (const auto& [on, expected] : {std::pair{&file, 2}, {&bare, 0}}) {
        i32 most = -1;
        EXPECT_EQ(on->exchange(0x80044584, most), 0);
        EXPECT_EQ(most, expected);
    }

    i16 first = -1, second = -1, third = -1;
    EXPECT_EQ(upload(compat, first, 48), efault);
    EXPECT_EQ(upload(compat, first, 44), 0);
    std::optional<EventFile> brief{std::in_place};
    EXPECT_EQ(upload(*brief, second), 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(upload(file, third), status(Error::enospc));
    EXPECT_EQ(file.ioctl(erase_effect, 1), status(Error::eacces));

    brief.reset();
    EXPECT_EQ(upload(file, third), 0);
    EXPECT_EQ(file.ioctl(erase_effect, third), 0);
    EXPECT_EQ(file.ioctl(erase_effect, third), einval);
    compat.ioctl(revoke, 0);
    EXPECT_THAT(dev->effect_owners, testing::Each(nullptr));

    EXPECT_EQ(upload(file, first = -1), 0);
    const host::InputDevice& held_by_the_node = *dev;
    dev.reset();
    EXPECT_THAT(held_by_the_node.effect_owners, testing::Each(nullptr));
}

TEST_F(Ioctl, BufferThatFaultsAtAnyByteGivesEfault)
{
    const struct {
        u32 command;
        size_t needed;
        i32 first_word = 0;
    } cases[] = {
        {0x80044501, 4},
        {0x80084502, 8},
        {0x80084503, 8},
        {0x40084503, 8},
        {0x80084504, 8, 0x70004},
        {0x40084504, 8, 0x70004},
        {0x80284504, 40, 1},
        {0x40284504, 40, 1},
        {0x80044584, 4},
        {get_mask, 16},
        {set_mask, 16},
        {set_clock, 4},
        {reading(0x06, 99), 9},
        {reading(0x09, 99), 8},
        {reading(0x0a, 99), 16, 0x35},
        {reading(0x18, 99), 96},
        {reading(0x35, 99), 16},
        {reading(0x40, 99), 24},
        {writing(0xc0, 99), 24},
        {writing(0x80, 48), 48, rumble - 0x10000},
    };
    for (const auto& [command, needed, first_word] : cases) {
        for (size_t size = 0; size <= needed; ++size) {
            host::UserBuffer buffer{size};
            write_at(buffer.bytes(), 0, first_word);
            const long result = file.ioctl(command, buffer.pointer().address);
            EXPECT_EQ(std::min(result, 0L), size < needed ? efault : 0)
                << std::hex << command << ", " << size;
        }
    }
}

TEST_F(Ioctl, EveryOtherNumberGivesEinval)
{
    // With a size that no fixed command has, only those that take any size are left.
    std::vector<u32> known;
    for (const u32 family : {0x4400, 0x4500, 0xc500}) {
        for (u32 direction = 0; direction < 4; ++direction) {
            for (u32 number = 0; number < 0x100; ++number) {
                if (file.ioctl(direction << 30 | 0x3fff0000 | family | number, 0) != einval)
                    known.push_back(direction << 30 | family | number);
            }
        }
    }

    std::vector<u32> expected{writing(0x80, 0)};
    for (u32 axis = 0; axis < 64; ++axis)
        expected.insert(expected.end(), {reading(0x40 + axis, 0), writing(0xc0 + axis, 0)});
    for (const u32 number :
         {6, 7, 8, 9, 10, 0x18, 0x19, 0x1a, 0x1b, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x31, 0x32, 0x35})
        expected.push_back(reading(number, 0));
    std::ranges::sort(known);
    std::ranges::sort(expected);
    EXPECT_EQ(known, expected);
}

} // namespace
} // namespace vestrel::test
