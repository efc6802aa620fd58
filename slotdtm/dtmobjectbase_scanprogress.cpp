// The overall scan progress of the module's HART channels.
#include <algorithm>

#include "dtmobjectbase.h"

namespace xt::slotdtm {

// Forgets the previous scan's entries. A count of 0 or less switches the overall progress off, and
// Report then returns false.
void COverallScanProgress::Start(LONG nChannels) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_nMaxScanChannels = nChannels;
    m_OverallScanProgress.clear();
}

LONG COverallScanProgress::MaxChannels() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_nMaxScanChannels;
}

// False means no overall scan is running, and the caller then shows the channel's own percentage.
// Otherwise the sum is divided by the expected channels, not by those heard so far: with four
// expected, reports of 100 and 50 give 150 / 4 = 37.
bool COverallScanProgress::Report(BYTE byChannel, LONG lShow, LONG lPercent, LONG* plPercent, bool* pbRunning) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_nMaxScanChannels <= 0) return false;
    auto entry = std::find_if(m_OverallScanProgress.begin(), m_OverallScanProgress.end(),
                              [byChannel](const SScanProgress& p) { return p.byChannel == byChannel; });
    if (entry != m_OverallScanProgress.end()) {
        // A channel's share never goes back, and a report beyond the whole is no report.
        entry->lShow = lShow;
        if (lPercent > entry->lPercent && lPercent <= 100) entry->lPercent = lPercent;
    } else {
        XT_CHECK(static_cast<LONG>(m_OverallScanProgress.size()) < m_nMaxScanChannels,
                 "m_OverallScanProgress.size() < m_nMaxScanChannels");
        // A first report is clamped, so 120 counts as 100 here, while a later 120 is ignored.
        m_OverallScanProgress.push_back({byChannel, std::clamp<LONG>(lPercent, 0, 100), lShow});
    }
    LONG lSum = 0;
    bool bShowing = false;
    for (const SScanProgress& p : m_OverallScanProgress) {
        if (p.lPercent > 0) lSum += p.lPercent;
        bShowing = bShowing || p.lShow != 0;
    }
    *plPercent = lSum / m_nMaxScanChannels;
    *pbRunning = static_cast<LONG>(m_OverallScanProgress.size()) < m_nMaxScanChannels || bShowing;
    // Ends the scan: further reports return false until the next Start.
    if (!*pbRunning) m_nMaxScanChannels = 0;
    return true;
}

}  // namespace xt::slotdtm
