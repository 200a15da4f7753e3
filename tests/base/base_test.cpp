/*
 * Pins down the base library with small worked values: release and rollback on an early return,
 * bounded reads, rounding near the top of a type, and packing of register fields. Ordinary results
 * are checked at run time. Which constants a field accepts is checked while compiling, through
 * concepts that turn a refused constant into false, so a broken rule there stops the build instead
 * of failing a test. The tests share no state.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/math.h"
#include "base/owner.h"
#include "base/registers.h"
#include "base/result.h"
#include "base/scope_guard.h"

namespace vestrel {
namespace {

enum class Status { ok, broken };
template <class T = void>
using Result = BasicResult<T, Status>;

// The owned pointer is the counter itself, so releasing an owner adds one to it.
void count_release(int* releases)
{
    ++*releases;
}
using Counted = Owner<int, count_release>;

TEST(Try, AFailureReleasesWhatWasTakenAndSuccessHandsItOn)
{
    int releases = 0;
    int undone = 0;
    auto acquire = [&](Status last_step) -> Result<Counted> {
        auto held = TRY(Result<Counted>{Counted{&releases}});
        ScopeGuard undo{[&] { ++undone; }};
        // With Status::broken the function returns here, while undo is still armed and held still
        // owns the counter, so each runs once.
        TRY(last_step);
        // This has to follow the last step that can fail; dismissed earlier, a failure would skip
        // the rollback.
        undo.dismiss();
        return held;
    };

    EXPECT_EQ(acquire(Status::broken).error(), Status::broken);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(undone, 1);

    auto kept = acquire(Status::ok);
    ASSERT_TRUE(kept);
    // Both counts still stand at 1 from the failed call: success adds nothing until the owner is
    // reset.
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(undone, 1);
    *kept = nullptr;
    EXPECT_EQ(releases, 2);
}

TEST(Bytes, ReadsInEitherOrderAndNeverPastTheEnd)
{
    const u8 wire[] = {0xff, 0xd0, 0x0d, 0xfe, 0xed};
    // Offset 1 plus four bytes ends exactly at the end of the five; offset 2 below would need a
    // sixth.
    EXPECT_EQ(*read_at<be32>(wire, 1), 0xd00dfeedU);
    EXPECT_EQ(*read_at<le16>(wire, 3), 0xedfe);
    EXPECT_FALSE(read_at<be32>(wire, 2));
    // In 64 bits ~0 + 1 wraps to 0, so a bound check that adds offset and size would accept this.
    // The slice below wraps likewise, 2 + ~0 giving 1.
    EXPECT_FALSE(read_at<u8>(wire, ~u64{0}));
    EXPECT_FALSE(slice(Bytes{wire}, 2, ~u64{0}));
    EXPECT_TRUE(slice(Bytes{wire}, 5, 0));
}

TEST(Math, RoundsWithoutOverflowAtTheTopOfTheType)
{
    // Adding 1 before dividing would wrap to 0 here.
    EXPECT_EQ(div_round_up(0xffffffffU, 2), 0x80000000U);
    EXPECT_EQ(div_round_closest(0xffffffffU, 2), 0x80000000U);
    EXPECT_EQ(div_round_closest(4U, 3), 1U);
    EXPECT_EQ(div_round_closest(5U, 3), 2U);
    EXPECT_EQ(checked_align_up(0xfffffffcU, 4), 0xfffffffcU);
    // The next multiple of 4 is 2^32, which does not fit.
    EXPECT_FALSE(checked_align_up(0xfffffffdU, 4));
}

TEST(Field, CutsAValueToItsWidthOnlyWhenAskedTo)
{
    constexpr Field enable{31}, divider{10, 4}, whole{31, 0};
    // enable(0) adds bit 31 to the mask but not to the value, and 0x1ff is cut to seven bits,
    // 0x7f, which lands at 0x7f0.
    EXPECT_EQ(enable(0) | divider.truncating(0x1ff), (Bits{0x800007f0, 0x7f0}));
    EXPECT_EQ(divider.from(0xfffff85f), 5U);
    EXPECT_EQ(whole.truncating(-1).value, 0xffffffffU);
}

// Naming the type needs a constant expression, so a refused value makes the concept false rather
// than an error.
template <auto value>
concept fits_the_divider = requires { typename std::integral_constant<u32, Field{10, 4}(value).value>; };

enum class Ratio : u8 { highest = 0x7f, too_high = 0x80 };

TEST(Field, ValuesTooWideForItDoNotCompile)
{
    static_assert(fits_the_divider<0> && fits_the_divider<0x7f> && fits_the_divider<Ratio::highest>);
    static_assert(!fits_the_divider<0x80> && !fits_the_divider<-1> && !fits_the_divider<Ratio::too_high>);
    static_assert(!fits_the_divider<u64{1} << 32>, "cut to 32 bits it would fit");
}

template <auto value>
concept fits_a_signed_nibble =
    requires { typename std::integral_constant<u32, Field{7, 4}.signed_value(value).value>; };
template <auto value>
concept fits_a_signed_word =
    requires { typename std::integral_constant<u32, Field{31, 0}.signed_value(value).value>; };
template <int high, int low>
concept fit_signed_halves_of_13_bits =
    requires { typename std::integral_constant<u32, signed_halves(high, low, 13)>; };

TEST(Field, ASignedValueTakesItsWholeRangeAndNothingOutsideIt)
{
    static_assert(Field{7, 4}.signed_value(-8) == Bits{0xf0, 0x80});
    static_assert(Field{7, 4}.signed_value(7) == Bits{0xf0, 0x70});
    // The sign bits above the field are dropped: -1 leaves 1111 in bits 7 to 4.
    static_assert(Field{7, 4}.signed_value(-1) == Bits{0xf0, 0xf0});
    static_assert(fits_a_signed_nibble<-8> && fits_a_signed_nibble<7>);
    static_assert(!fits_a_signed_nibble<-9> && !fits_a_signed_nibble<8>);

    static_assert(fits_a_signed_word<-0x8000'0000LL> && fits_a_signed_word<0x7fff'ffffLL>);
    static_assert(!fits_a_signed_word<-0x8000'0001LL> && !fits_a_signed_word<0x8000'0000LL>);

    // Cut to 13 bits, 4096 and -4096 are the same word: only the range tells them apart.
    static_assert(signed_halves(-102, 4095, 13) == 0x1f9a0fff);
    // In 13 bits -4096 is 0x1000, the high half, and -1 is 0x1fff, the low half.
    static_assert(signed_halves(-4096, -1, 13) == 0x10001fff);
    static_assert(fit_signed_halves_of_13_bits<0, -4096> && !fit_signed_halves_of_13_bits<0, 4096>);
    static_assert(!fit_signed_halves_of_13_bits<-4097, 0> && !fit_signed_halves_of_13_bits<4096, 0>);
}

template <unsigned bits>
concept halves_of = requires { typename std::integral_constant<u32, halves(0, 0, bits)>; };
template <unsigned bits>
concept signed_halves_of = requires { typename std::integral_constant<u32, signed_halves(0, 0, bits)>; };

TEST(Field, HalvesAreOneToSixteenBitsWide)
{
    static_assert(halves(1, 1, 1) == 0x0001'0001 && halves(0xffff, 0xfffe, 16) == 0xffff'fffe);
    // One signed bit holds just -1 and 0.
    static_assert(signed_halves(-1, 0, 1) == 0x0001'0000 &&
                  signed_halves(-0x8000, 0x7fff, 16) == 0x8000'7fff);
    static_assert(halves_of<1> && halves_of<16> && !halves_of<0> && !halves_of<17>);
    static_assert(signed_halves_of<1> && signed_halves_of<16> && !signed_halves_of<0> &&
                  !signed_halves_of<17>);
}

} // namespace
} // namespace vestrel
