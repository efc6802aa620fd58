/*
 * Turns the range texts of a scan request into a list of poll addresses. AppendRangeAddresses
 * reads the ends with ScanAddressNumber, counts a range it can't use and goes on with the next, so
 * one bad range doesn't lose the others.
 */
#include "hartscanaddresses.h"

#include <algorithm>

bool xt::hart::ScanAddressNumber(std::u16string_view text, LONG* plAddress) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    bool bNegative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        bNegative = text.front() == u'-';
        text.remove_prefix(1);
    }
    // Nine digits stay within a LONG whatever they are.
    if (text.empty() || text.size() > 9) return false;
    LONG lValue = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        lValue = lValue * 10 + (c - u'0');
    }
    *plAddress = bNegative ? -lValue : lValue;
    return true;
}

std::size_t xt::hart::AppendRangeAddresses(const std::vector<SAddressRangeText>& ranges,
                                           std::vector<BYTE>* pAddresses) {
    std::size_t nPassedOver = 0;
    for (const SAddressRangeText& range : ranges) {
        LONG lBegin = -1, lEnd = kHighestPollAddress;
        const bool bNumbers = ScanAddressNumber(range.begin, &lBegin) && (!range.end || ScanAddressNumber(*range.end, &lEnd));
        // lEnd is still 63 when the range has no end. Testing begin against 0 and end against 63
        // is enough, as lBegin <= lEnd carries each bound over to the other value.
        if (!bNumbers || lBegin < 0 || lEnd > kHighestPollAddress || lBegin > lEnd) {
            ++nPassedOver;
            continue;
        }
        // The search also covers addresses the caller already had in the list: with 5 present, the
        // range 4 to 6 appends 4 and 6.
        for (LONG l = lBegin; l <= lEnd; ++l)
            if (std::find(pAddresses->begin(), pAddresses->end(), static_cast<BYTE>(l)) == pAddresses->end())
                pAddresses->push_back(static_cast<BYTE>(l));
    }
    return nPassedOver;
}
