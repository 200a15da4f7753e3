// The scalers' filter tables, which are designed at compile time, and the colour matrices.
#include "drivers/gpu/drm/sun4i/awblender/coefficients.h"

#include <gmock/gmock.h>

#include <vector>

#include "drivers/gpu/drm/sun4i/awblender/csc_matrices.h"

namespace vestrel::kernel::sun4i {
namespace {

using testing::ElementsAre;

// Checks the scaler's coefficient tables in two ways, by the properties that a filter must have
// and by exact words, and then the choice of a table set and the colour matrices. taps_of unpacks
// one filter phase into signed taps, lowest byte first; where a filter has eight taps, the left
// table gives the first four and the right table the rest, so the order of the tables passed in
// matters. The matrices are compared with factors that expect_standard_factors works out from the
// luma weights, so no list of expected numbers is kept for them.
std::vector<int> taps_of(const std::vector<CoefficientTable>& tables, size_t index)
{
    std::vector<int> taps;
    for (const CoefficientTable table : tables) {
        for (int shift = 0; shift < 32; shift += 8)
            taps.push_back(static_cast<i8>(table[index] >> shift));
    }
    return taps;
}

TEST(Coefficients, EveryPhaseHasUnityGainAndIsCentredOnItsPosition)
{
    const std::vector<CoefficientTable> filters[] = {
        {lan2coefftab16},
        {lan2coefftab32},
        {bicubic4coefftab32},
        {lan3coefftab32_left, lan3coefftab32_right},
        {bicubic8coefftab32_left, bicubic8coefftab32_right},
    };
    for (const auto& tables : filters) {
        // Only the first filter in the list has 16 phases, so it has to stay first. The tables
        // hold 15 sets, one after another, which makes 240 words for it and 480 for the others.
        const size_t phases = &tables == filters ? 16 : 32;
        ASSERT_EQ(tables[0].size(), 15 * phases);
        for (size_t index = 0; index < tables[0].size(); ++index) {
            SCOPED_TRACE(testing::Message() << "filter " << &tables - filters << ", word " << index);
            const std::vector<int> taps = taps_of(tables, index);
            int gain = 0;
            int moment = 0;
            // The tap at position 0 lies on the source pixel itself: four taps run from -1 to 2,
            // and eight from -3 to 4.
            int position = 1 - static_cast<int>(taps.size()) / 2;
            for (const int tap : taps) {
                gain += tap;
                moment += tap * position++;
            }
            EXPECT_EQ(gain, 64);
            // The centre of gravity has to lie at the phase's fraction of a pixel, within an
            // eighth. Word 1 of lan2coefftab16, 0x00033ffe, has the taps -2, 63, 3 and 0: their
            // sum is 64 and their moment 2 + 3 = 5, so 0.078 stands against 1/16.
            EXPECT_NEAR(moment / 64.0, static_cast<double>(index % phases) / phases, 0.125);
        }
    }
}

TEST(Coefficients, KeepTheKnownWords)
{
    // The test above allows some tolerance, so a changed design could still pass it; these words
    // pin the rounding as well.
    EXPECT_THAT(lan2coefftab16.first(16),
                ElementsAre(0x00004000, 0x00033ffe, 0x00063efc, 0x000a3bfb, 0xff0f37fb, 0xfe1433fb,
                            0xfd192ffb, 0xfd1f29fb, 0xfc2424fc, 0xfb291ffd, 0xfb2f19fd, 0xfb3314fe,
                            0xfb370fff, 0xfb3b0a00, 0xfc3e0600, 0xfe3f0300));
    // The first phases of set 14, the last one. 0x00111e11 has the taps 17, 30, 17 and 0, a wide
    // filter that still adds up to 64.
    EXPECT_THAT(lan2coefftab32.subspan(14 * 32, 4),
                ElementsAre(0x00111e11, 0x00121e10, 0x00131d10, 0x01131d0f));
    EXPECT_THAT(lan3coefftab32_left.first(4), ElementsAre(0x40000000, 0x40fe0000, 0x3ffd0100, 0x3efc0100));
    EXPECT_THAT(lan3coefftab32_right.first(4), ElementsAre(0, 0x00000002, 0x0000ff04, 0x0000ff06));
    EXPECT_THAT(bicubic8coefftab32_left.subspan(14 * 32, 4),
                ElementsAre(0x100e0802, 0x100e0802, 0x110e0702, 0x110d0701));

    // Phase 0 of set 0 is a single tap of 64 at position 0, which passes the pixel through
    // unchanged.
    EXPECT_EQ(lan2coefftab32[0], 0x00004000U);
    EXPECT_EQ(bicubic4coefftab32[0], 0x00004000U);
    EXPECT_EQ(bicubic8coefftab32_left[0], 0x40000000U);
    EXPECT_EQ(bicubic8coefftab32_right[0], 0U);
}

TEST(Coefficients, TheStepSelectsTheSet)
{
    const std::pair<double, size_t> cases[] = {{0.99, 0}, {1.0, 0},   {1.125, 1}, {1.5, 4},
                                               {1.99, 7}, {2.0, 8},   {2.25, 9},  {2.75, 11},
                                               {3.0, 12}, {4.99, 13}, {5.0, 14},  {8.0, 14}};
    // The step is fixed point with 20 fractional bits: 1.5 becomes 0x180000 and selects set 4. The
    // cases sit on the edges and just below them; steps under 1 share set 0, and steps from 5 on
    // share set 14.
    for (const auto& [step, set] : cases)
        EXPECT_EQ(coefficient_set_for(static_cast<u32>(step * 0x100000)), set) << step;
}

/// The factors that follow from the luma weights of ITU-R BT.601, BT.709 and BT.2020.
void expect_standard_factors(const CscMatrix& matrix, size_t encoding, bool full_range, double one)
{
    constexpr std::pair<double, double> weights[] = {{0.299, 0.114}, {0.2126, 0.0722}, {0.2627, 0.0593}};
    const auto [red, blue] = weights[encoding];
    const double green = 1 - red - blue;
    // Limited range spreads 219 steps of luma and 224 of chroma over 255. With a one of 0x400,
    // luma becomes 1024 * 255 / 219, about 1192.
    const double luma = full_range ? one : one * 255 / 219;
    const double chroma = full_range ? 2 * one : 2 * one * 255 / 224;
    // The entries are for the red, green and blue rows. For BT.601 at full range, green takes
    // -0.886 * 0.114 / 0.587 * 2 = -0.344 of Cb, which is about -352 when one is 0x400.
    const double cb[] = {0, -(1 - blue) * blue / green, 1 - blue};
    const double cr[] = {1 - red, -(1 - red) * red / green, 0};

    for (size_t row = 0; row < matrix.size(); ++row) {
        SCOPED_TRACE(testing::Message()
                     << "encoding " << encoding << ", full " << full_range << ", row " << row);
        EXPECT_NEAR(static_cast<i32>(matrix[row].y), luma, 2);
        EXPECT_NEAR(static_cast<i32>(matrix[row].cb), cb[row] * chroma, 2);
        EXPECT_NEAR(static_cast<i32>(matrix[row].cr), cr[row] * chroma, 2);
    }
}

TEST(ColourMatrices, AreThoseOfTheirStandards)
{
    for (const bool full_range : {false, true}) {
        // The matrices have to stand in the order of the weights, BT.601 first, because the
        // running index picks the weights. The first index of the table is the range: 0 for
        // limited and 1 for full.
        for (size_t encoding = 0; const CscMatrix& matrix : yuv2rgb[full_range])
            expect_standard_factors(matrix, encoding++, full_range, 0x400);
        for (size_t encoding = 0; const CscMatrix& matrix : yuv2rgb_de3[full_range])
            expect_standard_factors(matrix, encoding++, full_range, 0x20000);
    }
}

} // namespace
} // namespace vestrel::kernel::sun4i
