// The toolkit's protocol base. A protocol object stands for one FDT protocol on the client side
// of a communication relation: it writes the request documents a communication client sends to
// its parent channel, interprets the documents that come back, and keeps, per parameter of its
// owner that has an address for this protocol, where the parameter sits in the protocol's data
// frame, so that read and write requests can be built and values packed into and out of frames.
// A protocol derives from this class and overrides what it offers; the rest answers E_NOTIMPL.
//
// Frames are byte buffers; bit positions count from the most significant bit of the first byte.
// Lengths of fields are bits everywhere, including where they come from a data type's size.
//
// Threads: the owner binds (Init) and unbinds (Terminate) on the frame's threads while other
// threads may build requests; the owner's handler and the protocol id are kept under a lock of
// the object's own, never held while another object is called. The address lists are rebuilt
// by Init and UpdateParameterAddressLists and read by the request builders of the same owner.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_parameterinterfaces.h"

// Where one parameter sits in the frame of its address.
struct SParEntry {
    CComVariant m_vParID;         // the id as the parameter handler gives it
    DWORD m_dwAddrEntryID = 0;    // the parameter's address entry
    DWORD m_dwBitOffset = 0;      // first bit in a received frame
    DWORD m_dwBitPosition = 0;    // first bit in a frame being written (equal to the offset)
    DWORD m_dwBitLength = 0;      // length of the field in bits
};

// One distinct protocol address and the parameters that share it.
struct SAddrEntry {
    DWORD m_dwID = 0;                     // 1 for the first entry, then the count before it + 1
    CComVariant m_vAddress;               // the address as first given
    std::vector<CComVariant> m_vecParIDs; // in the order they were added
    CComVariant m_vKey;                   // the address as compared (GetAddressKey)
};

class CxtFDT_BaseProtocolImpl {
public:
    CxtFDT_BaseProtocolImpl() = default;
    CxtFDT_BaseProtocolImpl(const CxtFDT_BaseProtocolImpl&) = delete;
    CxtFDT_BaseProtocolImpl& operator=(const CxtFDT_BaseProtocolImpl&) = delete;

    // ---- virtual operations, in slot order ----

    // 0: deletes the entries, releases the owner's handler, frees the protocol id.
    virtual ~CxtFDT_BaseProtocolImpl();
    // 1: binds the protocol to its owner's parameter handler once and builds the address lists.
    virtual bool Init(IUnknown* pUnk);
    // 2: forgets the protocol id and the owner's handler.
    virtual bool Terminate();
    // 3-6: interpreting the parent's responses.
    virtual HRESULT ProcessConnectResponse(BSTR bsResponse, BSTR* pbsCommRef, VARIANT_BOOL* pvbSuccess,
                                           BSTR* pbsErrorMsg);
    virtual HRESULT ProcessDisconnectResponse(VARIANT vRequestData, BSTR bsResponse, BSTR bsCommRef,
                                              VARIANT_BOOL* pvbSuccess, BSTR* pbsErrorMsg);
    virtual HRESULT ProcessGenericTransactionResponse(VARIANT vRequestData, BSTR bsResponse, BSTR bsCommRef,
                                                      VARIANT* pvReturnData);
    virtual HRESULT ProcessTransactionResponse(VARIANT vRequest, BSTR bsFieldbusFrame, BSTR bsCommRef, BOOL bFlag,
                                               VARIANT* pvResult);
    // 7: the request of a non-blocking generic service call of a connection object.
    virtual HRESULT BuildServiceRequest(VARIANT vService, VARIANT vArgument, BSTR bsCommRef, VARIANT_BOOL* pvbSuccess,
                                        BSTR* pbsRequest, VARIANT* pvRequestData);
    // 8, 9: the request of a device read or write of one parameter.
    virtual HRESULT BuildReadRequest(VARIANT vParID, VARIANT vPassThrough, BOOL bFlag, VARIANT_BOOL* pvbSuccess,
                                     BSTR* pbsRequest, VARIANT* pvRequestData);
    virtual HRESULT BuildWriteRequest(VARIANT vParID, VARIANT vValue, VARIANT vPassThrough, BOOL bFlag,
                                      VARIANT_BOOL* pvbSuccess, BSTR* pbsRequest, VARIANT* pvRequestData);
    // 10, 11: the connect and disconnect requests.
    virtual HRESULT BuildConnectRequest(VARIANT_BOOL* pvbSuccess, BSTR* pbsDoc, BSTR* pbsProtID, VARIANT* pvData);
    virtual HRESULT BuildDisconnectRequest(VARIANT_BOOL* pvbSuccess, BSTR* pbsDoc, BSTR bsCommRef, VARIANT* pvData);
    // 12, 13: the bus information of the owner's parameter document, in both directions.
    virtual HRESULT GetProtocolParameters(VARIANT_BOOL* pvbSuccess, BSTR* pbsBusInformation);
    virtual HRESULT SetProtocolParameters(VARIANT_BOOL* pvbSuccess, IUnknown* pXmlDocUnk);
    // 14, 15: protocol information of kinds the client does not answer itself; the base knows none.
    virtual HRESULT GetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT* pvInfo);
    virtual HRESULT SetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT vInfo);
    // 16-18: the address lists.
    virtual HRESULT AddParameterAddress(VARIANT vParID, VARIANT vAddress);
    virtual HRESULT UpdateParameterPosition(SParEntry* pParEntry, VARIANT vAddress);
    virtual HRESULT UpdateParameterAddressLists();
    // 19: a request that only a derived protocol gives a meaning to.
    virtual HRESULT BuildProtocolRequest(VARIANT vRequest, VARIANT vArgument, BSTR bsCommRef, VARIANT_BOOL* pvbSuccess,
                                         BSTR* pbsRequest);
    // 20, 21: direct device access through the parent's communication.
    virtual HRESULT DirectReadDeviceParameter(VARIANT vParID, IUnknown* pExtComm, VARIANT* pvValue);
    virtual HRESULT DirectWriteDeviceParameter(VARIANT vParID, VARIANT vValue, IUnknown* pExtComm, VARIANT* pvResult);
    // 22-24: requests for the parameters of a parameter list, one per address.
    virtual HRESULT BuildReadRequests(VARIANT vListID, VARIANT vPassThrough, VARIANT* pvRequests, VARIANT* pvData);
    virtual HRESULT BuildWriteRequests(VARIANT vListID, VARIANT vPassThrough, BOOL bUseCurrentValue,
                                       VARIANT* pvRequests, VARIANT* pvData);
    virtual HRESULT BuildParameterListRequests(VARIANT vListID, VARIANT vPassThrough, bool bWrite,
                                               BOOL bUseCurrentValue, VARIANT* pvRequests, VARIANT* pvData);
    // 25, 26: one parameter's field of a frame of dwLength bytes.
    virtual HRESULT PutValueIntoFrame(VARIANT vValue, SParEntry* pParEntry, DWORD dwLength, BYTE* pbyFrame,
                                      DWORD dwFlags);
    virtual HRESULT GetValueFromFrame(SParEntry* pParEntry, DWORD dwLength, const BYTE* pbyFrame, VARIANT* pvValue,
                                      DWORD dwFlags);
    // 27: the frame of a parameter's address as hex text, filled with the values of all
    // parameters sharing the address.
    virtual HRESULT BuildAddressData(VARIANT vParID, VARIANT vValue, BOOL bUseCurrentValues, BSTR* pbsData,
                                     DWORD dwFlags);
    // 28: the semantic-id elements of a parameter; the base has none.
    virtual HRESULT SemanticInfo(IXMLDOMDocument* pDoc, VARIANT vParID, BSTR* pbsSemanticInfo);
    // 29: the address as compared when looking for an existing address entry.
    virtual HRESULT GetAddressKey(VARIANT vAddress, VARIANT* pvKey);
    // 30: the TransactRequest document of a packed transaction request.
    virtual HRESULT BuildTransactRequest(VARIANT vRequest, BSTR bsCommRef, BSTR* pbsFieldbusFrame);

    // ---- further operations ----

    // The Protocol element of the parameter's address document for a protocol id, as VT_BSTR.
    // E_FAIL when the parameter's address is no such document.
    HRESULT GetProtocolAddress(BSTR bsProtocolID, VARIANT vParID, VARIANT* pvAddress);
    // Whether the document is an FDT communication error, and what it says.
    HRESULT TestOnCommError(IXMLDOMDocument* pDoc, bool* pbCommError, SCommErrorInfo* pCommError);

    // The protocol id (a copy); null after Terminate.
    CComBSTR ProtocolId() const;
    // The entries (for inspection; valid until the lists are rebuilt).
    const std::vector<std::unique_ptr<SAddrEntry>>& AddressEntries() const { return m_vecAddrEntries; }
    const std::vector<std::unique_ptr<SParEntry>>& ParameterEntries() const { return m_vecParEntries; }

protected:
    // The owner sets the protocol id once, at construction.
    void SetProtocolId(const GUID& protocolId);
    // The owner's parameter handler (a new reference); null when not bound.
    CComPtr<IxtFdtParameterHandler4> Handler() const;

    // Members, in this order.
    CComBSTR m_bsProtocolID;
    CComPtr<IxtFdtParameterHandler4> m_spPH;
    std::vector<std::unique_ptr<SAddrEntry>> m_vecAddrEntries;
    std::vector<std::unique_ptr<SParEntry>> m_vecParEntries;
    mutable std::mutex m_bindingLock;  // m_bsProtocolID and m_spPH

private:
    SParEntry* FindParEntry(const VARIANT& vParID);
    SAddrEntry* FindAddrEntry(DWORD dwID);
    // The field length from the parameter's data type, in bytes as the type gives it.
    HRESULT GetDataTypeLength(const VARIANT& vParID, DWORD* pdwDataTypeLength);
    // The size in bits of a type-information node (Simple, Struct or Array).
    HRESULT GetNodeSize(IXMLDOMNode* pNode, DWORD* pdwSize);
    // One parameter's value for a frame being built.
    HRESULT FrameValue(const VARIANT& vParID, const VARIANT& vGivenID, const VARIANT& vGivenValue,
                       BOOL bUseCurrentValues, VARIANT* pvValue);
};
