// The relation text of a parameter: an "update(" entry listing parameters to read again from the
// device after the parameter changed, and a "relation(" entry listing pairs of a relation kind and
// a target parameter. Each entry is found by its first occurrence anywhere in the text.
//
// The lists are read as the stored tables have always been read, quirks included, so that every
// text keeps its meaning: a piece ends at the next comma anywhere further in the text (so a list
// can run on into a following entry: "update(1030) relation(5,1031)" reads 1030 and 1031), else
// at the next ')'; the list ends after a piece whose end is the text's last character or that has
// no end. A number is read as C's strtol reads decimal: white space, a sign, the digits up to the
// first other character, 0 when there are none, and saturated at the 32-bit limits. Every text
// has a reading; the list operations refuse only texts that lack the entry or are too short.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace xt::param {

inline constexpr std::u16string_view kUpdateEntry = u"update(";
inline constexpr std::u16string_view kRelationEntry = u"relation(";

// One pair of a "relation(" list.
struct RelationPair {
    LONG lKind;
    DWORD dwTarget;
    bool operator==(const RelationPair&) const = default;
};

// Whether the text can hold a list of the entry: it contains the entry and is longer than 7
// characters.
bool HasRelationList(std::u16string_view text, std::u16string_view entry);
// The numbers of the "update(" list; empty when the text has no such entry.
std::vector<DWORD> ScanUpdateList(std::u16string_view text);
// The pairs of the "relation(" list, in order; a kind without a target is dropped.
std::vector<RelationPair> ScanRelationList(std::u16string_view text);
// A number as the lists read it.
LONG ReadRelationNumber(std::u16string_view piece);

}  // namespace xt::param
