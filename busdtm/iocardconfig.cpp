#include "iocardconfig.h"

#include "orvelhartserver.h"
#include "xtfdt_tracelog.h"

namespace {
// Every caller of a controller command gives this capacity with a buffer one byte larger.
constexpr BYTE kAnswerCapacity = 255;
}  // namespace

void CControllerIoCards::Replace(std::vector<IoCard> cards, std::string problem) {
    std::lock_guard lock(m_lock);
    m_config.m_IO.swap(cards);
    m_lastProblem = std::move(problem);
}

bool CControllerIoCards::ReadIoCardConfig(COrvelHartServer& server) {
    XT_TRACE_FUNCTION("CControllerIoCards::ReadIoCardConfig");
    // A session that a failed request closed (the master mode write of the session start left
    // unanswered, say) is opened anew for the read, as for any request of a connected DTM; only a
    // DTM that is not connected has none to read through.
    if (!server.IsSessionOpen() && !server.IsInitialized()) return false;
    // The old list serves lookups until the new one is complete; a failed read leaves none. A read
    // given up (a scan the frame cancelled) learnt nothing of the controller: the list stays.
    BYTE answer[kAnswerCapacity + 1] = {};
    BYTE length = kAnswerCapacity;
    std::vector<xt::busdtm::IoCardEntry> entries;
    std::size_t listed = 0;
    if (!server.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer)) {
        if (CHartRequestWanted::Now()) Replace({}, server.LastFailure());
        return false;
    }
    if (!xt::busdtm::ReadIoCardEntries(answer, length, entries, &listed)) {
        Replace({}, "the answer to the I/O card read (command 128) holds no card count (" + std::to_string(length) +
                        " frame bytes, at least 11 needed)");
        return false;
    }
    std::string problem;
    if (entries.size() < listed)
        problem = "the controller's I/O card list is cut off: it counts " + std::to_string(listed) +
                  " card(s), but its answer carries " + std::to_string(entries.size()) + " whole (" +
                  std::to_string(length - 11) + " bytes of 7 per card)";
    if (!problem.empty()) LogFormat(xt::trace::kLinkFailures, "%s\r\n", problem.c_str());
    std::vector<IoCard> cards;
    cards.reserve(entries.size());
    for (const auto& e : entries) cards.push_back({e.id, e.unit, e.slot, e.moduleType});
    Replace(std::move(cards), std::move(problem));
    return true;
}

std::string CControllerIoCards::LastProblem() const {
    std::lock_guard lock(m_lock);
    return m_lastProblem;
}

bool CControllerIoCards::WriteMasterMode(COrvelHartServer& server, bool bPrimary) {
    XT_TRACE_FUNCTION("CControllerIoCards::WriteMasterMode");
    const BYTE mode = bPrimary ? 1 : 0;
    BYTE answer[kAnswerCapacity + 1] = {};
    BYTE length = kAnswerCapacity;
    return server.HartServerCommand(HART_CMD_WRITE_IO_SYSTEM_MASTER_MODE, 1, &mode, &length, answer) &&
           xt::busdtm::MasterModeEchoed(answer, length, mode);
}

HRESULT CControllerIoCards::GetIoCardID(BYTE byExpansion, BYTE bySlot, ULONG* pdwModuleType, BYTE* pbyID) const {
    if (pdwModuleType == nullptr || pbyID == nullptr) return E_INVALIDARG;
    *pdwModuleType = 0;
    *pbyID = 0xFF;
    std::lock_guard lock(m_lock);
    for (const IoCard& card : m_config.m_IO) {
        if (card.m_byUnit == byExpansion && card.m_bySlot == bySlot) {
            *pdwModuleType = card.m_dwModuleType;
            *pbyID = card.m_byID;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

IoCardConfig CControllerIoCards::Config() const {
    std::lock_guard lock(m_lock);
    return m_config;
}
