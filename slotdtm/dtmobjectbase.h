// The gateway-module DTM's own template: what makes a toolkit DTM the DTM of one HART gateway
// module in a slot of the controller. It knows the module's position as expansion unit and slot,
// connects to the communication DTM's gateway channel through a connection object with the
// gateway protocol, goes online as soon as the frame hands over communication, offers eight HART
// channels, and is the one way out of the module for their HART commands (IHartGateway).
//
// T is the model's class (it sets the model's names and module type code); pClsid its class id.
// Everything not written here is the toolkit DTM's (DTM base, channel container, communication
// client, function container, translation).
//
// Threads: free-threaded. The frame calls in on its thread; the HART channels' request threads
// call Communicate concurrently (each call has its own stream; the connection object keeps one
// pending entry per call); the DTM thread and workers call DtmMessage and the state hooks. Every
// wait dispatches messages, so COM calls and the frame's user interfaces keep running.
#pragma once

#include <mutex>
#include <span>
#include <vector>

#include "dtmobjectbase_parameters.h"
#include "orvelkestro7300_protocol.h"
#include "slotdtm_ids.h"
#include "slotdtm_interfaces.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_channelcontainerimpl.h"
#include "xtfdt_dtmtranslation.h"
#include "xtfdt_functioncontainerimpl.h"
#include "xtfdt_genericcommclientimpl.h"
#include "xtfdt_translationhelper.h"

namespace xt::slotdtm {
// The user-interface functions the DTM opens itself.
inline constexpr LONG ActX_ID_HartSettings = 1;
inline constexpr LONG ActX_ID_DeviceList = 2;
inline constexpr LONG ActX_ID_SetDevAndDtmAddr = 3;
inline constexpr LONG ActX_ID_SetDevDtmAddr = 4;
inline constexpr LONG ActX_ID_SetSlaveAddr = 5;
inline constexpr LONG ActX_ID_GetAddrForDtm = 6;
inline constexpr LONG ActX_ID_SetScanRange = 7;

// The scan progress title: its translation key and the string table's text.
inline constexpr int IDS_ScanDisplayString = 104;

// Waits: the go-online job, the end of going online (200 rounds of 100 ms as one bound), and a
// channel's abort of its connections.
inline constexpr DWORD kGoOnlineWaitMs = 60000;
inline constexpr DWORD kGoingOnlineWaitMs = 200 * 100;
inline constexpr DWORD kAbortConnectionsWaitMs = 5000;

// The HART channels' number within the module's progress reports that starts an overall scan.
inline constexpr BYTE kOverallScanChannel = 255;

// The trace log's file of the module DTM objects (tick count, object address).
inline constexpr const char* kLogFileName = "\\OrvelHartGatewayDtm_log_%08X_%08X.txt";

// The data-set format the DTM information names.
inline constexpr const char16_t* kDtmDevTypeId = u"2975AF50-E371-46bb-B6FB-C69E91105A14";

// One channel's share of an overall scan.
struct SScanProgress {
    BYTE byChannel = 0;
    LONG lPercent = 0;
    LONG lShow = 0;
};

// The overall scan over several HART channels: each channel's share never decreases; the scan ends
// when every announced channel has reported and none still shows progress. Guarded: the channels
// report from their own threads.
class COverallScanProgress {
public:
    // A new overall scan of nChannels channels.
    void Start(LONG nChannels);
    // One channel's report. Returns false while no overall scan runs (the report stands alone);
    // else *plPercent is the overall percent and *pbRunning whether the scan goes on (when it
    // does not, the scan is over and the next report stands alone).
    bool Report(BYTE byChannel, LONG lShow, LONG lPercent, LONG* plPercent, bool* pbRunning);
    LONG MaxChannels() const;

private:
    mutable std::mutex m_lock;
    LONG m_nMaxScanChannels = 0;
    std::vector<SScanProgress> m_OverallScanProgress;
};

class CCustomDtmThread;

template <class T, const CLSID* pClsid>
using DtmObjectBaseDtm = CxtFDT_BaseDTMImpl<T, pClsid, &CLSID_CustomDtmThread>;

// The interface map in its order: the gateway door (also as IDispatch), the DTM's, the function
// container's, the channel container's and the communication client's. No online parameter,
// diagnosis, application, audit-trail or about interfaces.
using DtmObjectBaseMap = xt::ComClass<
    xt::Dual<IHartGateway>, xt::DispatchVia<IHartGateway>, xt::Inherited<IxtFdtBaseDTM>, xt::Inherited<IxtFdtDtmEvents>,
    xt::Inherited<IDtm>, xt::Inherited<IDtm2>, xt::Inherited<IDtmInformation>, xt::Dual<IDtmInformation2>,
    xt::Inherited<IDtmParameter>, xt::Inherited<IFdtEvents>, xt::Inherited<IxtFdtParameterHandler4>,
    xt::Inherited<IxtFdtParameterInfo>, xt::Inherited<IxtFdtParameterValidation>,
    xt::Inherited<IxtFdtParametersImportExport>, xt::Inherited<IPersistStreamInit>, xt::Inherited<IPersistPropertyBag>,
    xt::Inherited<IxtFdtStorageState>, xt::Inherited<IxtFdtExtDocument>, xt::Inherited<IDtmSingleDeviceDataAccess>,
    xt::Inherited<IDtmSingleInstanceDataAccess>, xt::Inherited<IxtSdaHandler>, xt::Inherited<IxtFdtTranslation>,
    xt::Inherited<IxtFdtTranslationEvent>, xt::Inherited<IxtFdtDtmTranslation>, xt::Inherited<IDtmActiveXInformation>,
    xt::Inherited<IxtFdtActiveXContainer>, xt::Inherited<IxtFdtActiveXManagement>, xt::Inherited<IDtmChannel>,
    xt::Inherited<IxtFdtChannelContainer4>, xt::Inherited<IxtFdtChannelManagement>, xt::Inherited<IxtFdtChannelPersist>,
    xt::Inherited<IxtFdtCommunicationClient4>, xt::Inherited<IxtFdtSyncCommunicationClient>,
    xt::Inherited<IxtFdtCommClientOnlineState>, xt::Inherited<IxtFdtCommClientParameterProtocol>,
    xt::Inherited<IxtFdtCommClientInfo>, xt::Inherited<IxtFDTGenericCommService>,
    xt::Inherited<IxtFdtConnectionManagement>, xt::Inherited<IxtFdtLinkAgentCallback>,
    xt::Inherited<IxtFdtDirectParameterAccess>, xt::Inherited<IFdtCommunicationEvents>,
    xt::Inherited<IFdtCommunicationEvents2>, xt::Inherited<IDtmDocumentation>, xt::Inherited<IDtmImportExport>>;

template <class T, const CLSID* pClsid>
class CDtmObjectBase : public DtmObjectBaseDtm<T, pClsid>,
                       public CxtFDT_ChannelContainerImpl<T, pClsid>,
                       public CxtFDT_GenericCommClientImpl<T, pClsid>,
                       public CxtFDT_FunctionContainerImpl<T>,
                       public CxtFDT_DtmTranslationImpl<T, pClsid>,
                       public CTranslationHelper<T>,
                       public DtmObjectBaseMap {
public:
    using Base = DtmObjectBaseDtm<T, pClsid>;
    using ChannelContainer = CxtFDT_ChannelContainerImpl<T, pClsid>;
    using CommClient = CxtFDT_GenericCommClientImpl<T, pClsid>;
    using FunctionContainer = CxtFDT_FunctionContainerImpl<T>;
    using Translation = CxtFDT_DtmTranslationImpl<T, pClsid>;
    using InterfaceMap = DtmObjectBaseMap::InterfaceMap;
    using FunctionInfo = SxtFDT_FunctionInfo<T>;
    // The open user interfaces are the function container's.
    using FunctionContainer::CloseAllActiveX;
    using FunctionContainer::GetDynActiveXCount;
    using FunctionContainer::GetFunctionInfoFromId;
    using FunctionContainer::GetInfoFromActiveX;
    using FunctionContainer::GetRegisteredActiveXCount;
    using Base::GetControllingUnknown;
    using Base::OnError;

    CDtmObjectBase(const CDtmObjectBase&) = delete;
    CDtmObjectBase& operator=(const CDtmObjectBase&) = delete;

    // ---- what the toolkit parts ask of the class ----

    // The module rows, after the model's own (T::DefineParameters defines those, then calls this).
    HRESULT DefineModuleParameters(CParamCollection* pColl, LONG* pCount);
    static const char* const* XMLSchemaList();
    static const char* TranslationFileName() { return "SlotDtm_Translation.xml"; }
    static std::span<const ChannelTableRecord> GetChannelTable();
    static FunctionInfo* GetFunctionTable();
    // The object the translation helper asks for user-message texts: the DTM itself.
    IUnknown* TranslationSource() { return GetControllingUnknown(); }
    // State-reached notices: online tells the HART channels; the user interfaces reload.
    HRESULT HandleStateReachedEvent(DWORD dwEvent, const VARIANT& vData);

    // ---- virtual operations: the base's override, then the appended ones ----

    // The module's position from the parameter document's slave address (unit x 100 + slot).
    HRESULT DoParameterSetting(IXMLDOMDocument* pDoc) override;
    // The object's gateway door; no reference taken.
    virtual IHartGateway* GetHartGateway() { return static_cast<IHartGateway*>(this); }
    virtual HRESULT FinalConstruct();
    // Has the DTM thread take the DTM online and waits until going online has ended.
    virtual void SetDtmOnline();

    void FinalRelease() {}

    // ---- IDtm, IDtmInformation, IDtmInformation2, IDtmParameter ----
    HRESULT SetCommunication(IFdtCommunication* pCommunication, VARIANT_BOOL* pvbResult) override;
    HRESULT GetInformation(BSTR* pbsResult) override;
    HRESULT GetDeviceIdentificationInformation(BSTR bsDeviceTypeId, BSTR bsProtocolId, BSTR* pbsResult) override;
    HRESULT GetParameters(BSTR bsParameterPath, BSTR* pbsResult) override;

    // ---- IxtFdtChannelContainer4 ----
    HRESULT EnableCommunication() override;

    // ---- IFdtEvents, IxtFdtDtmEvents ----
    HRESULT OnChildParameterChanged(BSTR bsSystemTag) override;
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT vMessageData) override;

    // ---- the communication client's hooks ----
    HRESULT ConnectResponse(VARIANT vData, VARIANT_BOOL vbSuccess, BSTR bsError) override;
    HRESULT DisconnectResponse(VARIANT vData, VARIANT_BOOL vbSuccess, BSTR bsError) override;
    // The parent aborted the module's connection: the HART channels abort theirs, the DTM goes
    // offline.
    HRESULT Abort() override;
    // Has every channel with open connections abort them, waiting for each.
    void AbortAllConnections();

    // ---- IHartGateway ----
    HRESULT Communicate(VARIANT vRequest, VARIANT* pvResponse) override;
    HRESULT DeviceDtmAdded(BSTR bsChildSystemTag, BSTR bsChannelName) override;
    HRESULT GetScanRangeViaGUI(LONG* plStart, LONG* plEnd) override;
    HRESULT UpdateProgressForScan(BYTE byChannel, LONG bShow, LONG nPercent) override;

    // ---- for tests and the channels ----
    EDtmState State() const { return this->m_eDtmState.load(); }
    LONG MaxScanChannels() const { return m_ScanProgress.MaxChannels(); }
    DWORD ModuleId() const { return m_dwModuleID; }

protected:
    CDtmObjectBase();
    ~CDtmObjectBase() override;

    T* Self() { return static_cast<T*>(this); }
    // A parameter's value as the handler holds it (converted by the handler to its type).
    HRESULT ParameterValue(DWORD dwParID, CComVariant& vValue) {
        return this->GetParameterValue(CComVariant(dwParID, VT_UI4), &vValue);
    }
    HRESULT PutParameter(DWORD dwParID, const CComVariant& vValue) {
        return this->SetParameterValue(CComVariant(dwParID, VT_UI4), vValue);
    }
    // One report of a scan's progress to the frame, made on the calling (the scan's) thread.
    HRESULT TellScanProgress(BSTR bsTitle, SHORT nPercent, VARIANT_BOOL vbShow);
    // Posts the go-online event to the DTM thread and waits (pumping) for its job.
    void GoOnline();
    // Waits while going online runs, on the state's event (bounded); the state afterwards.
    EDtmState WaitWhileGoingOnline();

    CComBSTR m_bsIconName;
    CComBSTR m_bsModuleName;
    COrvelNexProtocol m_Protocol;
    DWORD m_dwModuleID = 0;
    xt::slotdtm::COverallScanProgress m_ScanProgress;
};
}  // namespace xt::slotdtm

#include "dtmobjectbase_documents.h"
#include "dtmobjectbase_gateway.h"
#include "dtmobjectbase_online.h"
#include "dtmobjectbase_tables.h"
