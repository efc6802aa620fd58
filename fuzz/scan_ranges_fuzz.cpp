// The bus address ranges of a frame's scan request as the HART channel turns them into poll
// addresses. The input is text, one range a line: "begin" (a range without end) or "begin,end",
// each character a byte. Rules: every address is a poll address (0..63) and comes once; a
// range passed over adds nothing, so when all are passed over the list is empty; an accepted
// number has at most nine digits.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hartscanaddresses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<xt::hart::SAddressRangeText> ranges;
    std::u16string line;
    const auto take = [&] {
        xt::hart::SAddressRangeText range;
        const std::size_t comma = line.find(u',');
        range.begin = line.substr(0, comma);
        if (comma != std::u16string::npos) range.end = line.substr(comma + 1);
        LONG number = 0;
        if (xt::hart::ScanAddressNumber(range.begin, &number))
            FUZZ_CHECK(number >= -999999999 && number <= 999999999, "nine digits at most");
        ranges.push_back(std::move(range));
        line.clear();
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            take();
        else
            line.push_back(static_cast<char16_t>(data[i]));
    }
    if (!line.empty()) take();

    std::vector<BYTE> addresses;
    const std::size_t passedOver = xt::hart::AppendRangeAddresses(ranges, &addresses);
    FUZZ_CHECK(passedOver <= ranges.size(), "no more ranges passed over than given");
    if (passedOver == ranges.size()) FUZZ_CHECK(addresses.empty(), "ranges passed over add nothing");
    bool seen[64] = {};
    for (BYTE address : addresses) {
        FUZZ_CHECK(address <= xt::hart::kHighestPollAddress, "a poll address");
        FUZZ_CHECK(!seen[address], "each address once");
        seen[address] = true;
    }
    return 0;
}
