#include "sessionstartendings.h"

#include "orvelhartserver.h"

namespace xt::busdtm {

unsigned CSessionStartEndings::Begin() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Counted first: a start that looks at the count after the refusal has seen it.
    ++m_nBegun;
    ++m_nRunning;
    m_link.RefuseSessionStarts();
    return m_nLifts;
}

void CSessionStartEndings::End(unsigned mark, bool tookEffect) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A connect asked since the ending began has lifted it.
    if (mark != m_nLifts) return;
    --m_nRunning;
    if (tookEffect) m_bTookEffect = true;
    if (m_nRunning == 0 && !m_bTookEffect) m_link.AllowSessionStarts();
}

bool CSessionStartEndings::AllowFor(unsigned askedAt) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_nBegun.load() != askedAt) return false;
    ++m_nLifts;
    m_nRunning = 0;
    m_bTookEffect = false;
    m_link.AllowSessionStarts();
    return true;
}

}  // namespace xt::busdtm
