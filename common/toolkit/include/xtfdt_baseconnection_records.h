// The records of a connection object (xtfdt_baseconnectionimpl.h): a request sent to the parent
// and not yet answered, an answer waiting for its blocked caller, the record-kind texts that head
// the request data of the transactions the object answers itself, the generic service's packed
// records, and the asynchronous service requests with their advised sinks.
#pragma once

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/handle.h"
#include "xtfdt_baseprotocolimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_serialization.h"

// Record kinds: the text at index 0 of a transaction's request data tells which response handler
// of the connection object reads its answer. Request data without one of them is the protocol's.
// Compared as exact text, braces and letter case as written here.
inline constexpr OLECHAR GUID_GenericServiceData[] = u"{81C97C3B-3706-4f4d-98C7-AAD558E6A168}";
inline constexpr OLECHAR GUID_ConnectionSpecificData[] = u"{376C3881-9CC1-4afb-84BC-81503E68869D}";
inline constexpr OLECHAR GUID_DirectReadWriteData[] = u"{FF7F2F0C-4AF6-4415-983F-6873B0C7F8DD}";

// A request sent to the parent, kept until its answer takes it (or it is dropped).
struct SInvokeItem {
    CComBSTR m_bsInvokeID;     // 36 upper-case characters, no braces
    CComVariant m_vData;       // what the sender wants back with the answer
    HANDLE m_hInformEvent{};   // the blocked caller's event, null for an asynchronous request; not owned
};

// An answer for a caller that blocks, collected by its invoke id.
struct STransactionResult {
    CComVariant m_vResult;
    CComBSTR m_bsInvokeID;
    HRESULT m_hRes = S_OK;     // of the answer's processing
};

// The request data of a blocking generic service call: the kind text and the request value.
struct SGenericBlockingInfo : CxtVAPacker {
    SGenericBlockingInfo() : m_vKind(GUID_GenericServiceData) {}
    CComVariant m_vKind;
    CComVariant m_vRequest;  // empty for the blocking service call
    bool Serialize() override { return SerializeField(m_vKind) && SerializeField(m_vRequest); }
};

// The request data of a queued generic service request: the kind text alone.
struct SGenericInfo : CxtVAPacker {
    SGenericInfo() : m_vKind(GUID_GenericServiceData) {}
    CComVariant m_vKind;
    bool Serialize() override { return SerializeField(m_vKind); }
};

// An advised generic-service sink.
struct SAdviseEntry {
    CComVariant m_vSinkID;  // a GUID text as VT_BSTR
    CComPtr<IxtFDTGenericCommServiceEvents> m_spCallBack;
};

// An asynchronous service request, queued until its answer has been handed to its sink.
struct STransactionInfo {
    STransactionInfo() = default;
    STransactionInfo(const STransactionInfo&) = delete;
    STransactionInfo& operator=(const STransactionInfo&) = delete;

    // The transaction document to send; false without one.
    virtual bool GetTransactionDoc(BSTR* pbsTransDoc) = 0;
    // Reads the parent's answer with the protocol and hands it to the sink; true when a sink
    // took it.
    virtual bool ProcessResponse(CxtFDT_BaseProtocolImpl* pProtocol, BSTR bsResponse, BSTR bsCommRef,
                                 SAdviseEntry* pEntry) = 0;
    virtual ~STransactionInfo() = default;

    CComBSTR m_bsRequestID;  // the caller's
    CComVariant m_vSinkID;
};

struct STransactionInfoServiceRequest : STransactionInfo {
    bool GetTransactionDoc(BSTR* pbsTransDoc) override;
    bool ProcessResponse(CxtFDT_BaseProtocolImpl* pProtocol, BSTR bsResponse, BSTR bsCommRef,
                         SAdviseEntry* pEntry) override;

    CComVariant m_vPackedData;  // the protocol's request data
    CComBSTR m_bsTransactionDoc;
    CComVariant m_vContext;     // the caller's, handed back with the answer
};

namespace xt::connection {
// Whether request data is a VT_ARRAY | VT_VARIANT whose element at index 0 is the kind's text.
bool IsRequestDataOfKind(const VARIANT& vData, LPCOLESTR kindText);
// Three elements: the kind's text, the request, VT_EMPTY.
HRESULT PackKindRequestData(LPCOLESTR kindText, VARIANT* pvPacked, const VARIANT& vRequest);
// The request of data packed under the kind; E_INVALIDARG for data of another form or kind.
HRESULT UnpackKindRequestData(LPCOLESTR kindText, const VARIANT& vData, VARIANT* pvRequestData);
}  // namespace xt::connection
