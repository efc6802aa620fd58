// The toolkit class from which a channel class is derived directly: it joins the channel base,
// the FDT communication part and the request handler, and adds what an FDT 1.2.1 channel does
// towards its sub-topology: the list of the child DTMs below it with tag, name and bus address,
// the owning DTM's child-changed counter the user interfaces watch, asynchronous scans under an
// invoke id (IFdtChannelScan; the scan itself is the channel class's), and device lists that give
// child DTMs bus addresses (IFdtChannelSubTopology2, answered only by a class that lists it in its
// map).
//
// The channel class T derives from this class, CxtFDT_ConnectionMgr, CxtFDT_ChannelTranslationImpl
// and CTranslationHelper, writes its own interface map (IFdtChannelSubTopology2 when it offers it,
// then the maps of CxtFDT_BaseCommChannelImpl, CxtFDT_FdtCommunicationImpl and
// CxtFDT_ChannelTranslationImpl), and supplies the virtual operations marked below, the record
// factories and request operations of the FDT communication part and the request handler, and
//   static DWORD ChannelTagParId();        its channel-tag parameter (CxtFDT_PrimeChannelImpl)
//   static DWORD ChildChangedParId();      the owning DTM's child-changed counter parameter
// A FinalRelease of its own calls this one, which ends the request threads while the channel is
// whole.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/safearray.h"
#include "xtfdt_basecommchannelimpl.h"
#include "xtfdt_channeltopology.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_fdtcommunicationimpl.h"
#include "xtfdt_fdtdevicelist.h"
#include "xtfdt_fdttopologyscanrequestdata.h"
#include "xtfdt_multirequesthandler.h"

namespace xt::channel {
inline constexpr char kScanStatesText[] =
    "(dsONLINE == eDtmState) || (dsGOINGONLINE == eDtmState) || (dsCOMMUNICATIONSET == eDtmState)";
}  // namespace xt::channel

template <class T, const CLSID* pClsid>
class CxtFDT_CommChannel121Impl : public CxtFDT_BaseCommChannelImpl<T, pClsid>,
                                  public CxtFDT_FdtCommunicationImpl<T, pClsid>,
                                  public CxtFDT_MultiRequestHandler<T>,
                                  public xt::DispatchImpl<IFdtChannelSubTopology2> {
public:
    using BaseCommChannel = CxtFDT_BaseCommChannelImpl<T, pClsid>;
    using Communication = CxtFDT_FdtCommunicationImpl<T, pClsid>;
    using RequestHandler = CxtFDT_MultiRequestHandler<T>;
    // The base comm channel's map and the FDT communication part's, for a class that adds nothing
    // of its own in between.
    using InterfaceMap = xt::InterfaceList<xt::Chain<BaseCommChannel>, xt::Chain<Communication>>;

    // ---- virtual operations, in slot order ----

    // Brings the child list and the child-tag list in line with the children the frame's topology
    // holds below the channel; a mere reordering changes nothing.
    virtual HRESULT DoUpdateChildList();
    // The channel class's: what it knows of a child DTM (an address it cannot read stays -1).
    virtual HRESULT GetInfoFromDTM(BSTR bsSystemTag, BSTR* pbsTag, LONG* plAddress, BSTR* pbsName) = 0;
    // The channel class's scan of a read scan request, for its DoAsyncScan.
    virtual HRESULT PerformAsyncScan(SxtFdtScanRequest* pRequest, BSTR bsInvokeId) = 0;
    // The channel class's: gives the child DTM that bus address; a failure means it was refused.
    virtual HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress) = 0;
    // The channel class's scan answer for a scan that failed.
    virtual HRESULT GetScanErrorResult(BSTR* pbsResult) = 0;
    // Raises the owning DTM's child-changed counter by one, so its user interfaces read again.
    virtual HRESULT SendChildChangedEvent();
    // The channel class's: runs the scan message 13 carries ({invoke id, request}) and delivers
    // its result to the frame, then removes the task.
    virtual HRESULT DoAsyncScan(VARIANT vData) = 0;
    virtual HRESULT FinalConstruct() { return S_OK; }
    // Ends the request threads; a channel class's own FinalRelease calls this one.
    virtual void FinalRelease() { Communication::FinalRelease(); }
    virtual IUnknown* GetControllingUnknown() { return this->ControllingUnknown(); }
    // The channel class's start and end of its communication on the request handler's main
    // thread; S_OK lets the channel run.
    virtual HRESULT InitializeChannel() = 0;
    virtual HRESULT UnInitializeChannel() = 0;

    // ---- IFdtChannelScan ----

    HRESULT StartScan(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result) override;
    HRESULT CancelScan(BSTR invokeId, VARIANT_BOOL* result) override;

    // ---- IFdtChannelSubTopology2 ----

    HRESULT SetDeviceList(BSTR dtmDeviceList, BSTR* result) override;

    // ---- IFdtChannelSubTopology: the child list follows the children ----

    HRESULT OnAddChild(BSTR bsChildSystemTag) override;
    HRESULT OnRemoveChild(BSTR bsChildSystemTag) override;

    // ---- toolkit channel messages: 13 runs the scan, the rest goes down the chain ----

    HRESULT ChannelMessage(VARIANT vMessage, VARIANT vData) override;

    // ---- child list and scan tasks ----

    // Gives one device of a device list a bus address: the lowest free one, or the first of its
    // own list the channel class takes. The device's errorInfo tells the outcome.
    HRESULT SetDeviceAddress(SxtFdtDevice* pDev, bool bOpenUserInterface, bool bSetNextValidAddress);
    // Appends a child as the channel class knows it (no check for one listed already).
    HRESULT AddChildToList(BSTR bsSystemTag);
    HRESULT AddScanTask(BSTR bsInvokeId) { return m_ScanTasks.Add(bsInvokeId); }
    // Writes the address (and the tag, when one is given) into the child DTM's parameter
    // document, under the path it was read with, and once the child took it into its entry, then
    // raises the child-changed counter and marks the data modified. E_POINTER for a child not
    // listed; a child that refuses gets the error text nRefusedResId and E_FAIL.
    HRESULT WriteChildInfo(BSTR bsSystemTag, LONG nAddress, BSTR bsTag, int nRefusedResId);
    // The frame's scan events and container as the calling request thread reaches them.
    HRESULT ScanEventsOfThisThread(IDtmScanEvents** ppScanEvents);
    CComPtr<IFdtContainer> ContainerOfThisThread() {
        CComPtr<IFdtContainer> spContainer;
        Self()->GetContainerForCurrentThread(&spContainer);
        return spContainer;
    }
    // The entry of a child; the caller holds m_childListLock.
    SxtFdtChildInfo* FindChildLocked(BSTR bsSystemTag);
    // A copy of the child list, in order.
    std::vector<SxtFdtChildInfo> ChildList() {
        std::lock_guard<std::mutex> hold(m_childListLock);
        return m_ChildList;
    }

    // The running asynchronous scans.
    CxtFdtScanTasks m_ScanTasks;
    // Set while DoUpdateChildList found that the child list no longer matches the topology.
    std::atomic<bool> m_bChildListChanged{false};

protected:
    CxtFDT_CommChannel121Impl() = default;
    ~CxtFDT_CommChannel121Impl() override = default;

    // The child DTMs below the channel; the channel class holds m_childListLock while it reads or
    // changes an entry, and calls nothing outside the channel meanwhile.
    std::mutex m_childListLock;
    std::vector<SxtFdtChildInfo> m_ChildList;

    // ---- dispatch of a request on the request threads to the channel class's execution ----

    // The channel class's ExecuteConnect, ExecuteDisconnect, ExecuteTransact or ExecuteAbort for
    // the request; the scan runs on the main thread, through the class's ExecuteScan.
    HRESULT Execute(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
        switch (uRequestID) {
            case reqCONNECT: return Self()->ExecuteConnect(uRequestID, pRequest, pbsReturn);
            case reqDISCONNECT: return Self()->ExecuteDisconnect(uRequestID, pRequest, pbsReturn);
            case reqTRANSACTION: return Self()->ExecuteTransact(uRequestID, pRequest, pbsReturn);
            case reqABORT: return Self()->ExecuteAbort(uRequestID, pRequest, pbsReturn);
            default: return E_FAIL;
        }
    }
    // Whether a request is not carried out at all: its connection was aborted (unless it is the
    // abort itself), or all connections have been aborted.
    bool Skipped(UINT uRequestID, baseRequestInfo* pRequest) const {
        const baseConnReferenceInfo* pConnection = pRequest ? pRequest->m_pConnection.p : nullptr;
        if (pConnection && pConnection->m_uRequestState.load() == reqABORT && uRequestID != reqABORT) return true;
        return this->m_eChannelState.load() == chsABORTED;
    }
    // After an executed request: while all connections are being aborted, a connection not marked
    // aborted is answered noConnection.
    void AnswerDuringAbort(baseRequestInfo* pRequest, CComBSTR& bsAnswer) const {
        const baseConnReferenceInfo* pConnection = pRequest ? pRequest->m_pConnection.p : nullptr;
        // A request without connection counts as one of an aborted connection.
        const bool bMarked = !pConnection || pConnection->m_uRequestState.load() == reqABORT;
        if (bMarked || this->m_eChannelState.load() != chsABORTING) return;
        CComBSTR bsNoConnection;
        if (SUCCEEDED(PrepareCommErrorDoc(&bsNoConnection.m_str, ceNoConnection, CComBSTR(u"tag"),
                                          static_cast<DWORD>(E_FAIL), CComBSTR(u""))))
            bsAnswer.Attach(bsNoConnection.Detach());
    }
    // A request on a request thread, its answer fired to the connection's client: nothing is
    // answered for an aborted connection, nor once all connections are aborted. The channel
    // class's ProcessRequest calls this after its trace line.
    HRESULT ProcessAndAnswer(UINT uRequestID, baseRequestInfo* pRequest, IFdtCommunicationEvents* pCallback) {
        if (!XT_CHECK(pRequest, "0 != pReq")) return E_INVALIDARG;
        const CComBSTR bsInvokeId(pRequest->m_bsInvokeID);
        const baseConnReferenceInfo* pConnection = pRequest->m_pConnection.p;
        const LONG bEvents2 = pConnection ? pConnection->m_bEvents2 : 0;
        if (Skipped(uRequestID, pRequest)) return S_FALSE;
        CComBSTR bsAnswer;
        const HRESULT hRes = Execute(uRequestID, pRequest, &bsAnswer);
        if (hRes != S_OK) return hRes;
        if (pConnection && pConnection->m_uRequestState.load() == reqABORT) return S_OK;
        AnswerDuringAbort(pRequest, bsAnswer);
        if (this->m_eChannelState.load() == chsABORTED) return S_FALSE;
        if (!bsAnswer) return S_OK;
        return Self()->FireRequestResponse(uRequestID, pCallback, bsInvokeId, bsAnswer, bEvents2);
    }

private:
    T* Self() { return static_cast<T*>(this); }
    // The owning DTM's state through m_spDtm: S_OK and the state, else S_FALSE.
    HRESULT OwnerState(EDtmState* peState);
    // Whether the owning DTM (for the calling thread) is in a state that takes scans.
    bool ScanStateAllows();
    // Empties the child list (the entries are freed after the lock).
    void ClearChildList() {
        std::vector<SxtFdtChildInfo> gone;
        std::lock_guard<std::mutex> hold(m_childListLock);
        gone.swap(m_ChildList);
    }
    bool ChildListHolds(BSTR bsSystemTag);
    // The lowest address from 0 to 63 no child holds; -1 when all are held.
    LONG NextFreeAddress();
};

#include "xtfdt_commchannel121_children.h"
#include "xtfdt_commchannel121_scan.h"
