// Request records: what a channel keeps of one FDT communication request of a child DTM while
// its request threads carry it out. One base for all requests and one per request kind, from
// which each protocol derives its own records.
#pragma once

#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_serialization.h"

// The kinds of request a channel queues to its request threads.
enum RequestID : UINT {
    reqCONNECT = 1,
    reqDISCONNECT = 2,
    reqTRANSACTION = 3,
    reqSCAN = 4,
    reqABORT = 5,
};

// What every request has. A plain record is the record of an abort request. A new record has
// every text null, no connection and no interface.
class baseRequestInfo {
public:
    baseRequestInfo() = default;
    virtual ~baseRequestInfo() = default;
    baseRequestInfo(const baseRequestInfo&) = delete;
    baseRequestInfo& operator=(const baseRequestInfo&) = delete;

    // Copies the invoke id (null stays null) and drops the interface; the document is not used
    // and may be null.
    virtual HRESULT SetInvokeId(BSTR bsInvokeId, IXMLDOMDocument* pDoc);
    // For a connect request, with the connection record the channel just made: checks the
    // connection, then the document; copies the invoke id, keeps the connection, drops the
    // interface. The base reads nothing from the document.
    virtual HRESULT InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc);

    // The invoke id of the FDT call that made the request, as the caller gave it.
    CComBSTR m_bsInvokeID;
    // The connection the request belongs to. Held with a reference while the request is queued
    // or running, so a disconnect or abort on another thread cannot free it under the request.
    CComPtr<baseConnReferenceInfo> m_pConnection;
    // An interface travelling with the request; the request handler takes it over (Detach) when
    // it runs the request, else the record releases it.
    CComPtr<IUnknown> m_spUnk;
};

// A connect request: adds the system tag of the requesting DTM from the request document.
class baseConnectRequestInfo : public baseRequestInfo, public CxtVAPacker {
public:
    // The base's work, then the optional "//FDT/ConnectRequest/@fdt:systemTag"; a missing or
    // unreadable tag leaves the member empty and is no error.
    HRESULT InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc) override;
    // The request written back as a request document: each protocol's record writes its own.
    virtual HRESULT ExportRequestDocument(BSTR* pbsReturn);
    bool Serialize() override;

    CComBSTR m_bsSystemTag;
};

// A disconnect request: its reader returns the communication reference the document names, and
// the channel then binds the record to that connection.
class baseDisconnectRequestInfo : public baseRequestInfo, public CxtVAPacker {
public:
    using baseRequestInfo::InitializeRequest;
    virtual HRESULT InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef);
    bool Serialize() override;
};

// A transaction request: read like a disconnect request.
class baseTransactRequestInfo : public baseRequestInfo, public CxtVAPacker {
public:
    using baseRequestInfo::InitializeRequest;
    virtual HRESULT InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef);
    bool Serialize() override;
};

// A scan request: only the invoke id (SetInvokeId with no document).
class baseScanRequestInfo : public baseRequestInfo {};
