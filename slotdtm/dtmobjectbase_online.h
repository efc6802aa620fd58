// The module DTM going online and offline: communication set by the frame (the DTM goes online
// at once, or back to configured when it cannot reach its parent), going online on demand, the
// module's position from the frame's parameter document, the HART channels' communication, and
// the parent's abort of the module's connection.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/handle.h"
#include "platform/pumping_wait.h"
#include "xtfdt_dtmlifecycle.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::slotdtm {
// A whole signed 32-bit number written in decimal digits, an optional sign before them and
// nothing else.
inline bool ParseWholeNumber(std::u16string_view text, LONG* plValue) {
    const bool bNegative = !text.empty() && text.front() == u'-';
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return false;
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    if (bNegative) value = -value;
    if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max()) return false;
    *plValue = static_cast<LONG>(value);
    return true;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::DoParameterSetting(IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("CDtmObjectBase::DoParameterSetting()");
    HRESULT hRes = Base::DoParameterSetting(pDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(_baseClass::DoParameterSetting(pDoc))) >= 0)")) return hRes;
    CComBSTR bsSlaveAddress;
    hRes = GetXMLValue(std::addressof(bsSlaveAddress), pDoc,
                       CComBSTR(u"FDT/DtmDevice/BusInformation/SlaveAddress/@slaveAddress"));
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(GetXMLValue(&lSlaveAddress, pDoc, bsPath))) >= 0)")) return hRes;
    // The number is read from its text here: a number conversion would take "" as 0 and round
    // "205.5" to another module's place.
    LONG lSlaveAddress = 0;
    if (!xt::slotdtm::ParseWholeNumber(bsSlaveAddress.View(), &lSlaveAddress)) {
        LogAssertion(__FILE__, __LINE__, "slaveAddress is a whole number");
        return E_FAIL;
    }
    // Unit x 100 + slot; a negative number is out of range as well.
    if (lSlaveAddress < 0 || lSlaveAddress / 100 > 6 || lSlaveAddress % 100 > 36) {
        LogAssertion(__FILE__, __LINE__, "(6 >= byExpansion) && (36 >= bySlot)");
        return E_INVALIDARG;
    }
    const BYTE byExpansion = static_cast<BYTE>(lSlaveAddress / 100);
    const BYTE bySlot = static_cast<BYTE>(lSlaveAddress % 100);
    hRes = PutParameter(xt::slotdtm::PAR_ID_Expansion, CComVariant(byExpansion));
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(SetParameterValue(PAR_ID_Expansion))) >= 0)")) return hRes;
    hRes = PutParameter(xt::slotdtm::PAR_ID_Slot, CComVariant(bySlot));
    XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(SetParameterValue(PAR_ID_Slot))) >= 0)");
    return hRes;
}

template <class T, const CLSID* pClsid>
void CDtmObjectBase<T, pClsid>::GoOnline() {
    HANDLE hDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!XT_CHECK(hDone, "hEvent")) return;
    // Only an accepted event has a job that sets the handle.
    if (SUCCEEDED(this->SendThreadEvent(ETM_GO_ONLINE, CComVariant(xt::HandleId(hDone), VT_UI4))))
        xt::dtm::WaitPumping(hDone, xt::slotdtm::kGoOnlineWaitMs, "WaitWithMessageLoopTimeout(hEvent, 60000)");
    CloseHandle(hDone);
}

template <class T, const CLSID* pClsid>
EDtmState CDtmObjectBase<T, pClsid>::WaitWhileGoingOnline() {
    // The online-ready event is reset while the DTM is going online and set when it leaves that
    // state, so the wait ends as soon as going online has ended, within the same bound as 200
    // rounds of 100 ms.
    const ULONGLONG deadline = GetTickCount64() + xt::slotdtm::kGoingOnlineWaitMs;
    while (this->m_eDtmState.load() == dsGOINGONLINE) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            LogAssertion(__FILE__, __LINE__, "dsGOINGONLINE != m_eDtmState");
            break;
        }
        xt::PumpingWait(this->m_hOnlineReadyEvent, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)));
    }
    return this->m_eDtmState.load();
}

template <class T, const CLSID* pClsid>
void CDtmObjectBase<T, pClsid>::SetDtmOnline() {
    XT_TRACE_FUNCTION("CDtmObjectBase::SetDtmOnline()");
    // While the parent's abort is being handled the module goes offline, not online. The DTM
    // thread refuses going online outside communication set.
    if (this->m_bInAbort.load()) return;
    GoOnline();
    WaitWhileGoingOnline();
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::SetCommunication(IFdtCommunication* pCommunication, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CDtmObjectBase::SetCommunication()");
    LogFormat(xt::trace::kStateAndActivity, "DtmObjBase:SetCommunication() - DTMstate=%d\r\n",
              static_cast<int>(this->m_eDtmState.load()));
    if (!XT_CHECK(pvbResult, "pvbResult")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(dsCONFIGURED == this->m_eDtmState.load(), "dsCONFIGURED == m_eDtmState")) return S_FALSE;
    this->SetChannelIndices();
    HRESULT hRes = this->SetExternalCommunication(pCommunication);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(SetExternalCommunication(pCommunication))) >= 0)")) return hRes;
    this->SetDTMState(dsCOMMUNICATIONSET);
    GoOnline();
    LogFormat(xt::trace::kStateAndActivity, "DtmObjBase:SetCommunication() - wait for online\r\n");
    xt::dtm::WaitPumping(this->m_hOnlineReadyEvent, this->m_dwOnlineTimeout,
                         "WaitWithMessageLoopTimeout(m_hOnlineReadyEvent, m_dwOnlineTimeout)");
    LogFormat(xt::trace::kStateAndActivity, "DtmObjBase:SetCommunication() - done wait for online\r\n");
    if (this->m_eDtmState.load() == dsONLINE) {
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    }
    LogFormat(xt::trace::kStateAndActivity, "DtmObjBase:SetCommunication() - not online\r\n");
    this->SetDTMState(dsCONFIGURED);
    return E_FAIL;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::EnableCommunication() {
    XT_TRACE_FUNCTION("CDtmObjectBase::EnableCommunication()");
    CComPtr<IUnknown> spUnk;
    HRESULT hRes = this->GetChannels(&spUnk);
    if (FAILED(hRes)) return hRes;
    CComPtr<IChannelCollection> spChannels;
    if (spUnk) spUnk->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&spChannels));
    if (!XT_CHECK(spChannels, "spChannels")) return E_UNEXPECTED;
    xt::dtm::VisitBaseChannels(GetControllingUnknown(), [](LONG, IxtFdtBaseChannel* pChannel) {
        pChannel->EnableCommunication();
        return true;
    });
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::ConnectResponse(VARIANT, VARIANT_BOOL, BSTR) {
    XT_TRACE_FUNCTION("CDtmObjectBase::ConnectResponse()");
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::DisconnectResponse(VARIANT, VARIANT_BOOL, BSTR) {
    XT_TRACE_FUNCTION("CDtmObjectBase::DisconnectResponse()");
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::Abort() {
    XT_TRACE_FUNCTION("CDtmObjectBase::Abort()");
    AbortAllConnections();
    if (this->m_eDtmState.load() >= dsGOINGONLINE) this->SendThreadEvent(ETM_GO_OFFLINE, CComVariant());
    return S_OK;
}

template <class T, const CLSID* pClsid>
void CDtmObjectBase<T, pClsid>::AbortAllConnections() {
    XT_TRACE_FUNCTION("CDtmObjectBase::AbortAllConnections()");
    xt::dtm::VisitBaseChannels(GetControllingUnknown(), [](LONG, IxtFdtBaseChannel* pChannel) {
        CComVariant vState, vCount;
        if (FAILED(pChannel->GetChannelState(&vState)) || FAILED(VariantChangeType(&vCount, &vState, 0, VT_UI4)) ||
            vCount.ulVal == 0)
            return true;
        HANDLE hDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!XT_CHECK(hDone, "hEvent")) return true;
        const HRESULT hRes = pChannel->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4),
                                                          CComVariant(xt::HandleId(hDone), VT_UI4));
        if (SUCCEEDED(hRes))
            xt::dtm::WaitPumping(hDone, xt::slotdtm::kAbortConnectionsWaitMs, "WaitWithMessageLoopTimeout(hEvent, 5000)");
        CloseHandle(hDone);
        return true;
    });
}
}  // namespace xt::slotdtm
