// The DSI host's sequencer, and the checks of MIPI DSI 1.1 on what it sends.
#include "sim/hardware/allwinner/dsi_host.h"

#include "sim/hardware/allwinner/block.h"
#include "sim/hardware/bits.h"

namespace vestrel::sim {
namespace {

constexpr u32 enable = 0x000, sequencer = 0x010, program = 0x048;
constexpr u32 command_control = 0x200, received = 0x240, command_buffer = 0x300;
constexpr u32 send_program = 0x000f'0004, read_program = 0x1007'00f4, video_program = 0x63f0'7006;
/// Each is cleared by writing 1.
constexpr u32 command_flags = 0x0600'0200, read_error = 0x0400'0000;

const ModelFor<AllwinnerDsi> dsi_host_model{"allwinner,sun6i-a31-mipi-dsi", "allwinner,sun50i-a64-mipi-dsi",
                                            "allwinner,sun50i-a100-mipi-dsi"};

// The low 24 bits are the header's data and the top 8 its ECC. Each set data bit contributes its
// own code, and all of them XORed with the ECC must give 0. For 0x36001105, bits 0, 2, 8 and 12
// give 0x07 ^ 0x0d ^ 0x1a ^ 0x26 = 0x36, which cancels the top byte. A header of 0 passes.
void check_ecc(u32 header)
{
    constexpr u8 syndromes[24] = {0x07, 0x0b, 0x0d, 0x0e, 0x13, 0x15, 0x16, 0x19, 0x1a, 0x1c, 0x23, 0x25,
                                  0x26, 0x29, 0x2a, 0x2c, 0x31, 0x32, 0x34, 0x38, 0x1f, 0x2f, 0x37, 0x3b};
    u32 syndrome = bits(header, 31, 24);
    for (unsigned i = 0; i < std::size(syndromes); ++i)
        syndrome ^= bits(header, i) * syndromes[i];
    if (syndrome)
        host::violation("the DSI packet header %#x has a wrong ECC", header);
}

/// Over a payload and the checksum behind it, the remainder is 0.
void check_checksum(u32 header, const std::vector<u8>& payload_and_checksum)
{
    // This is the CRC-16 with the CCITT polynomial, low bit first, taken a byte at a time. An
    // empty payload has the checksum 0xffff: the first 0xff leaves 0x00ff and the second leaves 0.
    u16 remainder = 0xffff;
    for (const u8 byte : payload_and_checksum) {
        u8 feedback = byte ^ remainder;
        feedback ^= feedback << 4;
        remainder = remainder >> 8 ^ feedback << 8 ^ feedback << 3 ^ feedback >> 4;
    }
    if (remainder)
        host::violation("the DSI packet with the header %#x has a wrong checksum", header);
}

/// How many of its two data bytes a short packet uses.
size_t short_payload_size(u8 type)
{
    return type == 0x15 || type == 0x23 ? 2 : 1;
}

} // namespace

AllwinnerDsi::AllwinnerDsi(device_node& node)
    : registers(node), link(node), dphy_(linked_model<Phy>(node, "phys"))
{
    wire_up(registers, clock_of(node, nullptr), reset_of(node, nullptr));

    // Only a change of bit 0 counts. Writing 1 while it is already set does not start the program
    // again, and writing 0 cancels a command's timer.
    registers.on_write(sequencer, [this](u32 value, u32 previous) {
        if (!(value & 1))
            command_timer_.cancel();
        else if (!(previous & 1))
            start_program();
    });
    registers.on_write(command_control, [this](u32 value, u32 previous) {
        // Ordinary bits take the written value, while a flag keeps its old value unless 1 is
        // written to it. With `read_error` set, writing 0 there leaves it set and writing 1 clears
        // it.
        registers.set(command_control, (value & ~command_flags) | (previous & command_flags & ~value));
    });
    registers.on_write(command_buffer, [this](u32, u32) {
        if (registers[sequencer] & 1)
            host::violation("a DSI command is loaded while the sequencer runs");
    });
}

// Bit 0 must be set in both the enable and the sequencer register, so a loaded video program alone
// is not enough.
bool AllwinnerDsi::streaming() const
{
    return (registers[enable] & registers[sequencer] & 1) && registers[program] == video_program;
}

void AllwinnerDsi::start_program()
{
    // Video has no end of its own, so it starts no timer; its packets are checked once, at the
    // start.
    if (registers[program] == video_program) {
        check_video_packets();
        return;
    }
    if (stuck)
        return;

    // The timer starts for any program other than video, even one that matches neither case below.
    command_timer_.start(20us);
    if (registers[program] == send_program)
        send_command();
    else if (registers[program] == read_program)
        receive(send_command());
}

// Returns nothing when the packet was not sent, because the host or its PHY is off or the size is
// wrong, and otherwise whatever the link answers.
std::optional<std::vector<u8>> AllwinnerDsi::send_command()
{
    if (!(registers[enable] & 1) || !dphy_->on())
        return std::nullopt;

    const u32 header = registers[command_buffer];
    check_ecc(header);
    DsiPacket packet{.type = static_cast<u8>(bits(header, 5, 0)),
                     .channel = static_cast<u8>(bits(header, 7, 6))};

    const bool is_long = bits(packet.type, 3, 0) == 0x9;
    // The register holds the size less one. A long packet adds 4 header bytes and 2 of checksum to
    // its word count, so a payload of 3 is 9 bytes and the register holds 8. A short packet is 4
    // bytes.
    const u32 size = bits(registers[command_control], 7, 0) + 1;
    if (size != (is_long ? bits(header, 23, 8) + 6 : 4)) {
        host::violation("the DSI packet with the header %#x is sent as %u bytes", header, size);
        return std::nullopt;
    }

    // The buffer is made of 32-bit words with the lowest byte first: byte 6 is in the word at
    // offset 4, bits 23 to 16. A long packet's payload follows its header, and a short one's lies
    // inside it.
    for (u32 i = is_long ? 4 : 1; i < size; ++i)
        packet.payload.push_back(bits(registers[command_buffer + i / 4 * 4], i % 4 * 8 + 7, i % 4 * 8));
    if (is_long)
        check_checksum(header, packet.payload);
    // Cuts off the checksum, which the check above still needed, or a short packet's ECC and any
    // unused data byte.
    packet.payload.resize(is_long ? size - 6 : short_payload_size(packet.type));
    return link.send(packet);
}

// A preset `response` wins, even if nothing was sent. Otherwise the first byte of the answer goes
// above the response type, so 0x9c reads as 0x9c21; `at` throws if the answer is empty. With
// neither, the read error flag is raised.
void AllwinnerDsi::receive(const std::optional<std::vector<u8>>& answer)
{
    constexpr u32 one_byte_response = 0x21;
    if (response)
        registers.set(received, *response);
    else if (answer)
        registers.set(received, one_byte_response | answer->at(0) << 8);
    else
        registers.set_bits(command_control, read_error);
}

void AllwinnerDsi::check_video_packets() const
{
    for (const u32 offset : {0x090, 0x0b0, 0x0b4, 0x0b8, 0x0bc})
        check_ecc(registers[offset]);

    for (const u32 offset : {0x0c0, 0x0c8, 0x0d0, 0x0e0, 0x0e8}) {
        const u32 header = registers[offset];
        // A header of 0 is taken as a packet that is not in use.
        if (header == 0)
            continue;
        // The payload is taken to be zeros, as many as the word count says, followed by the
        // checksum from the upper half of the next register, low byte first.
        std::vector<u8> body(bits(header, 23, 8));
        body.push_back(bits(registers[offset + 4], 23, 16));
        body.push_back(bits(registers[offset + 4], 31, 24));
        check_ecc(header);
        check_checksum(header, body);
    }
}

} // namespace vestrel::sim
