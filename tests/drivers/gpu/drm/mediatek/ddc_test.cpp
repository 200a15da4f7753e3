// The DDC adapters of both generations, driven message by message.
#include "tests/drivers/gpu/drm/mediatek/hdmi_board.h"

namespace vestrel::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

// Sends I2C messages through the DDC adapters and compares the bytes that arrive, the errors
// returned and the commands that reached the controller. A common fixture brings the board up,
// loads the sink with a known EDID and finds the adapter; a derived one for each generation picks
// the chip and collects the commands. The collectors hand out what came since the last call, so a
// test empties them between transfers that it wants to tell apart. Bytes that the driver did not
// deliver keep the value of unread.
constexpr u8 unread = 0xee;

class DdcTest : public testing::Test {
protected:
    explicit DdcTest(const char* name) : board(name)
    {
        board.start();
        // The remainders run from 0 to 232, so unread (238) never occurs in the EDID. As 233
        // divides neither 128 nor 256, bytes one block or one segment apart differ, and data from
        // the wrong place shows.
        for (size_t i = 0; i < contents.size(); ++i)
            contents[i] = i % 233;
        board.sink().set_edid_bytes(contents);
        adapter = of_get_i2c_adapter_by_node(&host::node("ddc"));
    }

    Result<size_t> write(u16 address, std::vector<u8> bytes)
    {
        i2c_msg message{address, 0, static_cast<u16>(bytes.size()), bytes.data()};
        return i2c_transfer(*adapter, {&message, 1});
    }

    /// Into `buffer`, after a write of the offset to the EDID's address if there is one.
    Result<size_t> read(u16 address, std::optional<u8> offset, u16 count)
    {
        // Gives data() an address even for a count of zero, so that the adapter gets an empty
        // message with a buffer.
        buffer.reserve(1);
        buffer.assign(count, unread);
        u8 first = offset.value_or(0);
        i2c_msg messages[] = {{0x50, 0, 1, &first}, {address, I2C_M_RD, count, buffer.data()}};
        return i2c_transfer(*adapter, std::span{messages}.subspan(offset ? 0 : 1));
    }

    std::vector<u8> served(size_t offset, size_t count) const
    {
        return {contents.begin() + offset, contents.begin() + offset + count};
    }

    HdmiBoard board;
    std::vector<u8> contents = std::vector<u8>(768);
    std::vector<u8> buffer;
    AdapterRef adapter;
};

class Mdedid : public DdcTest {
protected:
    Mdedid() : DdcTest("mt8173") {}

    std::vector<u32> new_commands()
    {
        return {ddc.commands().begin() + std::exchange(seen, ddc.commands().size()), ddc.commands().end()};
    }

    sim::MediatekDdc1& ddc = board.model<sim::MediatekDdc1>("ddc");
    // Starts behind the commands of the bring-up. It is initialised from ddc and has to stay
    // declared after it.
    size_t seen = ddc.commands().size();
};

TEST_F(Mdedid, ReadsInChunksOfEight)
{
    EXPECT_EQ(adapter->algo->functionality(*adapter), 0x0eff0009U);
    // Each message opens with 1, 2 and the transfer closes with a single 3. In between, a 5 stands
    // for a chunk with more to follow and a 4 for the last one: 23 bytes are 8 + 8 + 7, hence 5,
    // 5, 4.
    const std::pair<u16, std::vector<u32>> cases[] = {
        {0, {1, 2, 1, 2, 3}},
        {8, {1, 2, 1, 2, 4, 3}},
        {9, {1, 2, 1, 2, 5, 4, 3}},
        {23, {1, 2, 1, 2, 5, 5, 4, 3}},
    };
    for (const auto& [count, commands] : cases) {
        EXPECT_EQ(must(read(0x50, 7, count)), 2U);
        EXPECT_EQ(buffer, served(7, count));
        EXPECT_EQ(new_commands(), commands);
    }
    EXPECT_EQ(ddc.registers[0x0], 0x01200003U);
}

TEST_F(Mdedid, WritesOneByteAtMost)
{
    host::expect_log("invalid arguments");
    EXPECT_EQ(write(0x50, {1, 2, 3}).error(), Error::einval);
    EXPECT_THAT(new_commands(), IsEmpty());
    EXPECT_OK(write(0x50, {}));
}

TEST_F(Mdedid, EndsWithAStopAndAnErrorWhenAnAcknowledgeIsWrong)
{
    host::expect_log("i2c ack err!");
    EXPECT_EQ(write(0x37, {0}).error(), Error::eio);
    EXPECT_EQ(read(0x37, {}, 4).error(), Error::enxio);
    EXPECT_THAT(new_commands(), ElementsAre(1, 2, 3, 1, 2, 3));

    // The logged values fit one bit per byte, with the last byte of a read left unacknowledged.
    // Four bytes would give 0x7, and with bit 3 flipped give 0xf; the first eight of sixteen would
    // give 0xff and turn into 0xf7.
    ddc.garbled_acknowledges = 0x08;
    for (const auto& [count, message] :
         {std::pair{4, "Address NACK! ACK(0xf)"}, {16, "Address NACK! ACK(0xf7)"}}) {
        host::expect_log(message);
        EXPECT_EQ(read(0x50, {}, count).error(), Error::eio);
        EXPECT_THAT(buffer, Each(unread));
        EXPECT_EQ(new_commands().back(), 3U);
    }
    host::expect_log("ddc failed!");
    EXPECT_EQ(host::times_logged("ddc failed!"), 4U);
}

TEST_F(Mdedid, TimesOutOnAStuckControllerWhateverTheStaleBitsSay)
{
    // Set before the transfer begins, so these bits must not be taken for its outcome.
    ddc.registers.set(0x4, 0x3 << 16);
    ddc.stuck = true;
    host::expect_log("ddc failed!");
    EXPECT_EQ(write(0x50, {0}).error(), Error::etimedout);
    host::expect_log("ddc line is busy!");
    EXPECT_EQ(write(0x50, {0}).error(), Error::ebusy);
}

class Mdedid2 : public DdcTest {
protected:
    Mdedid2() : DdcTest("mt8195") { board.regs().clear_log(); }

    std::vector<u32> new_commands()
    {
        std::vector<u32> commands = board.regs().writes_to(0xc10);
        // Empties the log of the whole register block, so writes to other registers have to be
        // checked before this is called.
        board.regs().clear_log();
        return commands;
    }

    sim::MediatekDdc2& ddc = board.model<sim::MediatekHdmi2>("hdmi").ddc;
};

TEST_F(Mdedid2, ReadsFromTheOffsetThatWasWrittenToTheEndOfTheSegment)
{
    EXPECT_EQ(adapter->algo->functionality(*adapter), 0x0eff0009U);
    for (const u16 count : {128, 200}) {
        EXPECT_EQ(must(read(0x50, 0x80, count)), 2U);
        // From the low byte up, a command holds the address shifted left by one, the offset and
        // the byte count: 0x201090a0 reads 0x10 bytes from 0x90. Eight such reads reach the end of
        // the segment, so a count of 200 gets no further and leaves 72 bytes unread.
        EXPECT_THAT(new_commands(), ElementsAre(0x700080a0, 0x900080a0, 0x201080a0, 0x201090a0, 0x2010a0a0,
                                                0x2010b0a0, 0x2010c0a0, 0x2010d0a0, 0x2010e0a0, 0x2010f0a0));
        std::vector<u8> expected = served(0x80, 128);
        expected.resize(count, unread);
        EXPECT_EQ(buffer, expected);
    }
    EXPECT_EQ(board.regs()[0xc08] >> 16, 0x340U);

    // The offset does not outlast its transfer.
    host::expect_log("Invalid read data count 256");
    // The count is complained about in the log, yet all 256 bytes arrive.
    EXPECT_OK(read(0x50, {}, 256));
    EXPECT_EQ(buffer, served(0, 256));
}

TEST_F(Mdedid2, ReadsSegmentsByAddressAndStaysAtOffset0x43)
{
    ASSERT_OK(read(0x52, {}, 20));
    // Address 0x52 selects the data at (0x52 - 0x50) * 256 = 512, while the commands still carry
    // 0xa0. The 20 bytes are split into 16 and 4.
    EXPECT_THAT(new_commands(), ElementsAre(testing::_, 0x401000a0, 0x400410a0));
    EXPECT_EQ(buffer, served(512, 20));

    ASSERT_OK(read(0x50, 0x43, 32));
    // The second chunk repeats offset 0x43 instead of moving on to 0x53.
    EXPECT_THAT(new_commands(), ElementsAre(0x700043a0, 0x900043a0, 0x201043a0, 0x201043a0));
}

TEST_F(Mdedid2, WritesUpToSeventeenBytesAndRefusesEmptyMessages)
{
    std::vector<u8> bytes(17, 0x5a);
    bytes[0] = 0x18;
    ASSERT_OK(write(0x54, bytes));
    // The first of the 17 bytes becomes the offset in the command; the other 16 go to 0xcac one by
    // one, in bits 8 to 15.
    EXPECT_THAT(board.regs().writes_to(0xcac), testing::AllOf(testing::SizeIs(16), Each(0xf45a01)));
    EXPECT_THAT(new_commands(), ElementsAre(0x701018a8));

    host::expect_log("Invalid DDCM write request");
    EXPECT_EQ(write(0x54, std::vector<u8>(18)).error(), Error::einval);
    host::expect_log("Invalid DDCM read request");
    EXPECT_EQ(read(0x50, {}, 0).error(), Error::einval);
    host::expect_log("No message buffer");
    EXPECT_EQ(write(0x50, {}).error(), Error::einval);
    EXPECT_THAT(new_commands(), IsEmpty());
}

TEST_F(Mdedid2, ReportsAMissingAcknowledge)
{
    host::expect_log("Error during write operation: No ACK");
    EXPECT_EQ(write(0x37, {0}).error(), Error::eio);
    host::expect_log("Error during read operation: No ACK");
    EXPECT_EQ(read(0x37, {}, 4).error(), Error::eio);
    EXPECT_THAT(buffer, Each(unread));
    EXPECT_EQ(board.regs()[0xc08] >> 16, 0x23cU);
}

TEST_F(Mdedid2, AbortsAStuckTransactionAndReleasesAHeldBus)
{
    ddc.stuck = true;
    host::expect_log("DDC I2C write timeout");
    EXPECT_EQ(write(0x50, {0}).error(), Error::etimedout);
    EXPECT_EQ(new_commands().back() >> 28, 0xfU);
    host::expect_log("Timeout waiting for DDC I2C");
    EXPECT_EQ(read(0x50, {}, 4).error(), Error::etimedout);
    EXPECT_EQ(new_commands().back() >> 28, 0xfU);

    ddc.stuck = false;
    ddc.held_low = true;
    EXPECT_OK(read(0x50, 1, 4));
    EXPECT_EQ(buffer, served(1, 4));
}

TEST_F(Mdedid2, DistrustsBytesReadAfterTheTimingWasLost)
{
    // The upper half reads 571, one below the 0x23c that the test of the missing acknowledge finds
    // there.
    board.regs().on_read(0xc08, [] { return 571 << 16; });
    EXPECT_EQ(read(0x50, {}, 4).error(), Error::einval);
}

} // namespace
} // namespace vestrel::test
