// The reading of relation texts (see xtfdt_relationtext.h).
#include "xtfdt_relationtext.h"

#include <cstdint>
#include <limits>

namespace xt::param {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// One piece of a list starting at pos: it ends at the next comma anywhere further in the text,
// else at the next ')'. `last` when that end is the text's last character or there is none.
struct Piece {
    std::u16string_view text;
    std::size_t next;
    bool last;
};
Piece NextPiece(std::u16string_view text, std::size_t pos) {
    std::size_t end = text.find(u',', pos);
    if (end == std::u16string_view::npos) end = text.find(u')', pos);
    if (end == std::u16string_view::npos) return {text.substr(pos), text.size(), true};
    return {text.substr(pos, end - pos), end + 1, end + 1 == text.size()};
}

// Where the list of an entry starts; npos when the text has no such entry.
std::size_t ListStart(std::u16string_view text, std::u16string_view entry) {
    const std::size_t at = text.find(entry);
    return at == std::u16string_view::npos ? at : at + entry.size();
}

}  // namespace

LONG ReadRelationNumber(std::u16string_view piece) {
    std::size_t i = 0;
    while (i < piece.size() && IsSpace(piece[i])) ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) negative = piece[i++] == u'-';
    constexpr std::int64_t kMax = std::numeric_limits<LONG>::max();
    std::int64_t value = 0;
    for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i)
        if (value <= kMax + 1) value = value * 10 + (piece[i] - u'0');
    if (negative) return value > kMax ? std::numeric_limits<LONG>::min() : static_cast<LONG>(-value);
    return value > kMax ? std::numeric_limits<LONG>::max() : static_cast<LONG>(value);
}

bool HasRelationList(std::u16string_view text, std::u16string_view entry) {
    return text.find(entry) != std::u16string_view::npos && text.size() > 7;
}

std::vector<DWORD> ScanUpdateList(std::u16string_view text) {
    std::vector<DWORD> ids;
    std::size_t pos = ListStart(text, kUpdateEntry);
    if (pos == std::u16string_view::npos) return ids;
    for (;;) {
        const Piece piece = NextPiece(text, pos);
        ids.push_back(static_cast<DWORD>(ReadRelationNumber(piece.text)));
        if (piece.last) return ids;
        pos = piece.next;
    }
}

std::vector<RelationPair> ScanRelationList(std::u16string_view text) {
    std::vector<RelationPair> pairs;
    std::size_t pos = ListStart(text, kRelationEntry);
    if (pos == std::u16string_view::npos) return pairs;
    for (;;) {
        // A kind needs a comma after it and something after that comma.
        const std::size_t comma = text.find(u',', pos);
        if (comma == std::u16string_view::npos || comma + 1 == text.size()) return pairs;
        const LONG lKind = ReadRelationNumber(text.substr(pos, comma - pos));
        const Piece target = NextPiece(text, comma + 1);
        pairs.push_back({lKind, static_cast<DWORD>(ReadRelationNumber(target.text))});
        if (target.last) return pairs;
        pos = target.next;
    }
}

}  // namespace xt::param
