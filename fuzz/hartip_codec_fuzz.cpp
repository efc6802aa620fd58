// The simulator's HART-IP codec and its gateway's reading of request frames, on the same bytes:
// - a header that decodes encodes back to the same 8 bytes; one that does not says why;
// - a frame that decodes (with or without its check byte) encodes back to exactly the bytes read;
// - packed ASCII unpacks to text that packs back to the same whole 3-byte groups;
// - a request the gateway accepts gets an answer that is itself a well-formed answer frame to the
//   same command and address.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "controller_sim/sim_config.h"
#include "fuzz_check.h"
#include "gateway.h"
#include "hartip/frame.h"
#include "hartip/message.h"
#include "hartip/packed_ascii.h"
#include "small_controller.h"

using namespace xt;

namespace {
// The tests' small controller, with a second device behind card 2 at polling address 2, and
// command 48 answered with 200 bytes, the longest reply the configuration allows, so that
// answers of the largest size are built too.
sim::SimConfig Controller() {
    sim::SimConfig c = test::SmallController();
    c.devices[0].scripted[48] = hartip::Bytes(200, 0xA5);
    sim::FieldDevice second = c.devices[0];
    second.card = 2;
    second.channel = 1;
    second.pollAddress = 2;
    second.deviceId = 0xBEEF01;
    c.devices.push_back(second);
    return c;
}

void CheckAnswer(const hartip::Bytes& answer, const hartip::Frame& request) {
    std::string why;
    const auto frame = hartip::DecodeFrame(answer, true, &why);
    FUZZ_CHECK(frame.has_value(), "the gateway's answer is a well-formed frame");
    FUZZ_CHECK(frame->delimiter == (request.isLong() ? hartip::kLongAnswer : hartip::kShortAnswer),
               "the answer's delimiter matches the request's address form");
    FUZZ_CHECK(frame->address == request.address && frame->command == request.command,
               "the answer goes to the request's address and command");
    FUZZ_CHECK(frame->data.size() >= 2, "the answer carries response code and device status");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::string why;

    if (const auto header = hartip::DecodeHeader(bytes, &why)) {
        const auto again = hartip::EncodeHeader(*header);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes.begin()), "a header encodes back to its bytes");
        FUZZ_CHECK(header->byteCount >= hartip::kHeaderSize, "a byte count covers at least the header");
    } else {
        FUZZ_CHECK(!why.empty(), "a refused header says why");
    }

    for (const bool withCheckByte : {true, false}) {
        why.clear();
        if (const auto frame = hartip::DecodeFrame(bytes, withCheckByte, &why)) {
            const hartip::Bytes again = hartip::EncodeFrame(*frame, withCheckByte);
            FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()),
                       "a frame encodes back to exactly its bytes");
        } else {
            FUZZ_CHECK(!why.empty(), "a refused frame says why");
        }
    }

    const std::string text = hartip::UnpackAscii(bytes);
    FUZZ_CHECK(text.size() == size / 3 * 4, "four characters per whole group");
    const hartip::Bytes packed = hartip::PackAscii(text, text.size());
    FUZZ_CHECK(std::equal(packed.begin(), packed.end(), bytes.begin(), bytes.begin() + size / 3 * 3),
               "unpacked text packs back to its groups");

    static const sim::SimConfig config = Controller();
    sim::GatewayDevice gateway(config);
    why.clear();
    if (const auto request = gateway.Inspect(bytes, &why)) {
        CheckAnswer(gateway.Answer(*request), request->frame);
        CheckAnswer(gateway.AnswerWithCode(*request, hartip::rc::kCommandNotImplemented), request->frame);
    } else {
        FUZZ_CHECK(!why.empty(), "a request the gateway does not take says why");
    }
    return 0;
}
