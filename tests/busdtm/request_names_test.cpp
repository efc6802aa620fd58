// What the link's accounts call a request: a gateway command by its purpose, a command to a field
// device by its own command and the gateway's command 77 that carries it, read from the embedded
// frame where the message holds it whole, else named by command 77 alone.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "hartcommands.h"
#include "requestnames.h"

namespace xt::busdtm {
namespace {

constexpr BYTE kGateway[5] = {0x26, 0x3A, 0x01, 0x02, 0x03};
constexpr BYTE kDevice[5] = {0x26, 0x05, 0x0A, 0x1B, 0x2C};

using Message = std::array<BYTE, 64>;

// Command 77 carrying the device's long-frame command `command` with `dataLength` data bytes.
WORD LongFrameTo(Message& message, BYTE command, BYTE dataLength = 0) {
    const BYTE data[4] = {1, 2, 3, 4};
    const WORD length = PlaceEmbeddedLongFrame(message.data(), command, kDevice, dataLength, data);
    CompleteSubDeviceRequest(message.data(), length, kGateway, 1, 0, 5);
    return length;
}

TEST(RequestNames, ACommandToAFieldDeviceIsNamedByItsOwnCommandAndTheGatewaysThatCarriesIt) {
    Message longFrame{}, shortFrame{}, withData{};
    const WORD longLength = LongFrameTo(longFrame, 3);
    const WORD dataLength = LongFrameTo(withData, 6, 1);
    const WORD shortLength = PlaceEmbeddedCommand0(shortFrame.data(), 4);
    CompleteSubDeviceRequest(shortFrame.data(), shortLength, kGateway, 1, 0, 5);
    EXPECT_EQ(RequestName(longFrame.data(), longLength),
              "the command to a field device (command 3, carried in the gateway's command 77)");
    EXPECT_EQ(RequestName(withData.data(), dataLength),
              "the command to a field device (command 6, carried in the gateway's command 77)");
    EXPECT_EQ(RequestName(shortFrame.data(), shortLength),
              "the command to a field device (command 0, carried in the gateway's command 77)");
    EXPECT_EQ(EmbeddedCommandOf(shortFrame.data(), shortLength), std::optional<BYTE>(0));
}

// Where the embedded frame's command lies beyond the message, or beyond the gateway frame's byte
// count, or the frame has no delimiter a request has, the name keeps the gateway's command alone.
TEST(RequestNames, ACommandToAFieldDeviceWhoseFrameCannotBeReadIsNamedByCommand77) {
    const std::string plain = "the command to a field device (command 77)";
    Message message{};
    const WORD length = LongFrameTo(message, 3);
    constexpr std::size_t kEmbeddedCommand = 19 + 6;
    EXPECT_EQ(RequestName(message.data(), kEmbeddedCommand), plain);  // cut off before the command
    EXPECT_EQ(RequestName(message.data(), kEmbeddedCommand + 1),
              "the command to a field device (command 3, carried in the gateway's command 77)");
    Message counted = message;
    counted[15] = 3 + 6;  // card, channel, preambles and the embedded frame up to its command
    EXPECT_EQ(RequestName(counted.data(), length), plain);
    Message delimiter = message;
    delimiter[19] = 0x86;  // a response's delimiter
    EXPECT_EQ(RequestName(delimiter.data(), length), plain);
    EXPECT_EQ(EmbeddedCommandOf(delimiter.data(), length), std::nullopt);
    EXPECT_EQ(RequestName(message.data(), 19), plain);
}

TEST(RequestNames, AGatewayCommandIsNamedByItsPurpose) {
    struct Row {
        BYTE command;
        const char* name;
    } rows[] = {
        {HART_CMD_READ_UNIQUE_IDENTIFIER, "the gateway identity read (command 0)"},
        {HART_CMD_WRITE_IO_SYSTEM_MASTER_MODE, "the master mode write (command 87)"},
        {HART_CMD_READ_IO_CARD_CONFIG, "the I/O card read (command 128)"},
        {48, "command 48"},
    };
    for (const Row& row : rows) {
        Message message{};
        const WORD length = BuildGatewayCommand(message.data(), kGateway, row.command, 0, nullptr);
        EXPECT_EQ(RequestName(message.data(), length), row.name);
        EXPECT_EQ(EmbeddedCommandOf(message.data(), length), std::nullopt) << row.name;
    }
    Message message{};
    EXPECT_EQ(RequestName(message.data(), 14), "the request");
}

}  // namespace
}  // namespace xt::busdtm
