// FDT communication errors: the error kinds with the names FDT documents carry, the answer
// document a channel sends instead of a response, and the error record's element text for
// embedding into larger responses.
#pragma once

#include "platform/ccombstr.h"
#include "xtfdt_serialization.h"

// The kind of an FDT communication error. Records carry it as a 32-bit number, so every such
// number is a value of the type (those outside the list have the empty name).
enum CommErrorKind : LONG {
    ceAbort = 0,
    ceBusy = 1,
    ceInvalidCommunicationReference = 2,
    ceNoConnection = 3,
    ceNoParallelServices = 4,
    ceNoPendingRequest = 5,
    ceUnknownError = 6,
    ceTimeout = 7,
    ceDtmSpecific = 8,
    ceNotSupportedFeature = 9,
    ceSequenceTimeExpired = 10,
};

// The FDT name of a kind ("abort" ... "sequenceTimeExpired"); the empty text for any other value.
LPCOLESTR CommErrorKindName(CommErrorKind kind);

// A complete FDT document holding one fdt:CommunicationError. The tag and descriptor are plain
// text: they are escaped here for the attribute values. A null descriptor is the empty text.
// *pbsResponse receives a new text the caller owns.
HRESULT PrepareCommErrorDoc(BSTR* pbsResponse, CommErrorKind kind, BSTR tag, DWORD errorCode, BSTR descriptor);

// What a protocol reads of a CommunicationError document in a response, for its error texts.
// The error code is the hex text of the error's bytes; absent attributes give empty texts.
struct SCommErrorInfo {
    CommErrorKind m_eCommError = ceUnknownError;
    CComBSTR m_bsTag;
    CComBSTR m_bsErrorCode;
    CComBSTR m_bsDescription;
};

// The kind whose FDT name the text is (case counts, as in the documents); false for none.
bool CommErrorKindFromName(BSTR bsName, CommErrorKind* peKind);

namespace FDT {

// One fdt:CommunicationError, packable into a VARIANT array. Members in packing order.
struct SxtFDT_FDT_CommunicationError : CxtVAPacker {
    CComBSTR m_bsCommunicationError;  // the kind's FDT name
    CComBSTR m_bsTag;
    bool m_bErrorCodePresent = false;
    CComBSTR m_bsErrorCode;
    bool m_bDescriptorPresent = false;
    CComBSTR m_bsDescriptor;

    bool Serialize() override {
        return SerializeField(m_bsCommunicationError) && SerializeField(m_bsTag) && SerializeField(m_bErrorCodePresent) &&
               SerializeField(m_bsErrorCode) && SerializeField(m_bDescriptorPresent) && SerializeField(m_bsDescriptor);
    }

    // The element alone, for a document that declares the fdt prefix; the member texts are plain
    // text and escaped here. *pbsOut receives a new text the caller owns.
    HRESULT Export(BSTR* pbsOut) const;
};

}  // namespace FDT
