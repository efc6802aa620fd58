// Relation texts of parameters: the "update(" and "relation(" lists. The input is the text, one
// character per input byte (or, when the first byte is odd, UTF-16 code units from the bytes
// after it). Every text has a reading; the rules are those of the list reading:
// - a text without the entry has an empty list of it;
// - a list never has more items than the ending characters after its entry allow: an update
//   list at most one more than the commas and ')' after it, a relation list at most one pair per
//   comma after it;
// - the list operations accept a text only when it holds the entry and is longer than 7;
// - a number written in decimal reads back as itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_text.h"
#include "xtfdt_relationtext.h"

namespace {
std::size_t CountAfter(const std::u16string& text, std::u16string_view entry, char16_t c) {
    const std::size_t at = text.find(entry);
    if (at == std::u16string::npos) return 0;
    return static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(at + entry.size()), text.end(), c));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xt::param;
    const std::u16string text = xt::fuzz::InputText(data, size);

    const std::vector<DWORD> updates = ScanUpdateList(text);
    const std::vector<RelationPair> pairs = ScanRelationList(text);
    const bool hasUpdate = text.find(kUpdateEntry) != std::u16string::npos;
    const bool hasRelation = text.find(kRelationEntry) != std::u16string::npos;
    FUZZ_CHECK(hasUpdate || updates.empty(), "no update entry, no update list");
    FUZZ_CHECK(hasRelation || pairs.empty(), "no relation entry, no relation list");
    FUZZ_CHECK(!hasUpdate || !updates.empty(), "an update entry has at least one piece");
    FUZZ_CHECK(updates.size() <= CountAfter(text, kUpdateEntry, u',') + CountAfter(text, kUpdateEntry, u')') + 1,
               "an update list has no more pieces than its ending characters allow");
    FUZZ_CHECK(pairs.size() <= CountAfter(text, kRelationEntry, u','), "a relation pair needs its comma");
    FUZZ_CHECK(HasRelationList(text, kUpdateEntry) == (hasUpdate && text.size() > 7), "the update length rule");
    FUZZ_CHECK(HasRelationList(text, kRelationEntry) == (hasRelation && text.size() > 7), "the relation length rule");

    if (size >= 4) {
        std::int32_t n = 0;
        std::memcpy(&n, data, sizeof n);
        const std::string digits = std::to_string(n);
        FUZZ_CHECK(ReadRelationNumber(std::u16string(digits.begin(), digits.end())) == n,
                   "a decimal number reads back as itself");
    }
    return 0;
}
