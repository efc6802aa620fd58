// The channel as an object of its DTM: the first half of the toolkit's channel base (the second,
// CxtFDT_BaseCommChannelImpl, makes it a communication channel). It keeps the owning DTM and the
// frame's container, the channel id and path, answers the frame's IFdtChannel with the
// channel-parameter document, keeps the channel's own parameters (the parameter handler) and
// stores them with the DTM's data set, and reports errors, progress, audit-trail events and the
// storage state to its DTM.
//
// T is the channel class (built on CxtFDT_CommChannel121Impl); it supplies:
//   static DWORD ChannelTagParId();                  the number of its channel-tag parameter
//   GetDtmByCurrentThread (the request handler), InitializeSchemaCache and LoadXMLDocument (the
//   XML handler of the FDT communication part), DefineParameters of its own (in its FinalConstruct).
//
// Threads: the frame calls IFdtChannel on its thread, the DTM calls IxtFdtBaseChannel on its
// object's thread and its DTM thread, the request handler's threads run channel messages. What
// those threads share and change is atomic here; the DTM hands the channel its DTM, container and
// id before it enables the channel's communication, and they stay while it runs.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/persist.h"
#include "platform/resources.h"
#include "platform/variant_convert.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_module.h"
#include "xtfdt_parameterhandlerimpl.h"
#include "xtfdt_serialization.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_translationinterfaces.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::channel {
// Private messages a channel sends its DTM (IxtFdtDtmEvents::DtmMessage).
inline constexpr DWORD kDtmMessageError = 16;     // VT_BSTR error text for the frame
inline constexpr DWORD kDtmMessageProgress = 18;  // packed SProgressEvent
// The last four bytes of a channel's stored data: the version word of the property-map
// persistence the stored form comes from (its channels keep no properties of their own beside
// their parameters). A stored value above it is from a later writer.
inline constexpr DWORD kPersistVersion = 0x0E00;
inline constexpr ULONG kPersistVersionSize = 4;
// The longest error text a channel reports; longer ones are cut.
inline constexpr std::size_t kMaxErrorText = 4095;
// The longest value text of an audit-trail event.
inline constexpr unsigned kMaxEventValueText = 260;
// The toolkit's own channel message texts (the translation document's ToolkitMessages).
inline constexpr DWORD kMsgSetChannelParametersFailed = 5001;
inline constexpr char16_t kSetChannelParametersFailedText[] =
    u"An error occurred during IFdtChannel::SetChannelParameters";
// The DTM states in which the frame may ask a channel for its path and parameters.
inline constexpr char kRunningToOnlineText[] =
    "(dsONLINE == eDtmState) || (dsRUNNING == eDtmState) || (dsCONFIGURED == eDtmState) || (dsGOINGONLINE == "
    "eDtmState) || (dsGOINGOFFLINE == eDtmState) || (dsCOMMUNICATIONSET == eDtmState)";
// The fail-safe data document of a channel without function blocks.
inline constexpr char16_t kFailSafeDataDocument[] =
    u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:FDTFailSafeDataSchema.xml\" "
    u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" >\n</FDT>";

// A text for a document's attribute: escaped for XML.
inline HRESULT EscapedText(BSTR bsText, CComBSTR& bsEscaped) {
    BSTR escaped = nullptr;
    const HRESULT hRes = Text2XML(bsText, &escaped);
    bsEscaped.Attach(escaped);
    return hRes;
}
}  // namespace xt::channel

template <class T, const CLSID* pClsid>
class CxtFDT_PrimeChannelImpl : public xt::DispatchImpl<IxtFdtBaseChannel>,
                                public xt::DispatchImpl<IFdtChannel>,
                                public CxtFDT_ParameterHandlerImpl<T, pClsid>,
                                public IPersistStreamInit {
public:
    using ParameterHandler = CxtFDT_ParameterHandlerImpl<T, pClsid>;
    // What the prime channel contributes to the base comm channel's map, in its order.
    using InterfaceMap = xt::InterfaceList<xt::Inherited<IxtFdtBaseChannel>, xt::Inherited<IFdtChannel>,
                                           xt::Chain<ParameterHandler>, xt::Inherited<IPersistStreamInit>>;

    // ---- IxtFdtBaseChannel (the prime channel's part) ----

    HRESULT SetDtm(IUnknown* pDtm) override;
    HRESULT SetContainer(IUnknown* pContainer) override;
    HRESULT SetChannelId(BSTR bsId) override;
    // The prime channel's messages; the base comm channel's come first.
    HRESULT ChannelMessage(VARIANT vMessage, VARIANT vData) override;
    HRESULT GetString(DWORD dwID, BSTR* pbsString) override;

    // ---- the prime channel's own operations, after IxtFdtBaseChannel's methods ----

    virtual HRESULT GetCurLanguageId(LCID* pLanguageId);
    virtual HRESULT GetSystemTag(BSTR* pbsSystemTag);

    // ---- IFdtChannel ----

    HRESULT GetChannelPath(BSTR* pbsChannelPath) override;
    // The channel-parameter document, made from the channel's tag parameter as it is now.
    HRESULT GetChannelParameters(BSTR bsParameterPath, BSTR bsProtocolId, BSTR* pbsResult) override;
    // Takes the tag of a channel-parameter document that names this channel.
    HRESULT SetChannelParameters(BSTR bsParameterPath, BSTR bsProtocolId, BSTR bsXml,
                                 VARIANT_BOOL* pvbResult) override;

    // ---- IPersistStreamInit: the channel's part of the DTM's data set ----

    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT IsDirty() override;
    // Reads the parameters and the version word; a part that does not read whole leaves the
    // channel as it was.
    HRESULT Load(IStream* pStm) override;
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;
    HRESULT InitNew() override;

    // ---- for the channel class and the other toolkit parts ----

    // The owning DTM as the calling thread may use it.
    bool GetDtm(IDtm** ppDtm);
    // The owning DTM's system tag, "/", the channel id.
    HRESULT _GetChannelPath(BSTR* pbsChannelPath);
    // The channel's error report: to the DTM (which hands it to the frame) and the trace. Texts
    // that come from elsewhere (peers, documents, translations) are arguments, never the format.
    void OnError(const char* format, ...);
    // The parameter handler's error hook.
    static void OnError(T* pT, LPCSTR format, ...);
    HRESULT SendDtmMessage(DWORD dwMessageId, VARIANT vData);
    HRESULT SendProgress(LPCOLESTR pszTitle, SHORT nPercent, BOOL bShow);
    // The audit-trail event of a changed value, when the DTM keeps an audit trail.
    HRESULT SendVariableEvent(LPCSTR szName, VARIANT vFrom, VARIANT vTo, LPCSTR szDescriptor);
    // Tells the DTM that its data set changed (1) or was stored (0); always S_OK.
    HRESULT SetStorageState(LONG eStorageState);
    // A channel holds back no save request of its own: its DTM does.
    HRESULT SetDelaySaveRequest(BOOL) { return S_OK; }
    // The text of a toolkit channel message in the DTM's language; null for an unknown id.
    HRESULT TranslatePrimeChannelMessage(DWORD dwID, BSTR* pbsMessage);

    // ---- members, in the table's order ----

    std::atomic<BOOL> m_bRequiresSave{FALSE};
    CComBSTR m_bsDtmSystemTag;
    CComPtr<IFdtContainer> m_spContainer;
    CComPtr<IDtm> m_spDtm;
    // TRUE while the request handler runs; the FDT communication refuses requests otherwise.
    std::atomic<BOOL> m_bCommunicationEnabled{FALSE};
    std::atomic<DWORD> m_dwUserLevel{8};
    // EChannelState; written by the request handler's main thread, read by its other threads.
    std::atomic<LONG> m_eChannelState{chsSTOPPED};
    CComBSTR m_bsChannelVendor{u"Quillon Technologies"};
    CComBSTR m_bsChannelDate{u"2004-05-18"};
    CComBSTR m_bsChannelTypeName{u"Channel name"};
    // vsFDT_1_2_1 lets the channel answer FDT 1.2.1 clients in the FDT 1.2.1 way.
    std::atomic<LONG> m_lFrameVersionMode{vsFDT_1_2};
    DWORD m_dwVersionMajor = 1;
    DWORD m_dwVersionMinor = 0;
    std::atomic<LCID> m_CurLanguageId{1033};
    CComBSTR m_bsChannelId;

protected:
    CxtFDT_PrimeChannelImpl() = default;
    // Declared after the own virtual operations, so its entries follow theirs.
    ~CxtFDT_PrimeChannelImpl() override = default;

    // Passes a message on to the DTM's open user interfaces, when the channel's controlling
    // unknown answers for the DTM's container of them (a DTM that aggregates the channel).
    void ForwardToUserInterfaces(const VARIANT& vMessage, const VARIANT& vData);
    // The owning DTM's IxtFdtBaseDTM in a state from lowest to highest: S_OK; no DTM E_NOINTERFACE,
    // no interface E_FAIL, another state S_FALSE.
    HRESULT CheckDtmState(EDtmState eLowest, EDtmState eHighest, const char* stateText);

private:
    T* Self() { return static_cast<T*>(this); }
    // An interface of the channel's own identity.
    template <class I>
    CComPtr<I> OwnInterface() {
        CComPtr<I> spItf;
        if (IUnknown* pUnk = this->ControllingUnknown()) pUnk->QueryInterface(I::iid, reinterpret_cast<void**>(&spItf));
        return spItf;
    }
    void ReportChannelError(const char* format, va_list args);
    HRESULT ChannelParametersDocument(BSTR* pbsDocument);
    // The parameters and the version word; the parameters may have changed when it fails.
    HRESULT LoadChannelPart(IStream* pStm);
};

#include "xtfdt_primechannel_dtm.h"
#include "xtfdt_primechannel_frame.h"
#include "xtfdt_primechannel_persist.h"
#include "xtfdt_primechannel_reports.h"
