// The gateway protocol: the system's own FDT protocol between a gateway-module DTM and the
// communication DTM's channel. Its protocol object writes the ConnectRequest, DisconnectRequest
// and TransactRequest documents from the module's position and reads the channel's responses;
// the gateway protocol offers no parameter reads or writes and no direct parameter access, so
// those operations keep the protocol base's answers.
#pragma once

#include "platform/guid.h"
#include "platform/types.h"
#include "xtfdt_baseprotocolimpl.h"
#include "xtfdt_commclientinterfaces.h"  // BUSCAT_GatewayProtocol

// The module's position, as the module DTM's parameter table numbers it.
inline constexpr DWORD PAR_ID_Expansion = 1033;  // expansion unit: 0 the control unit, 1 to 6
inline constexpr DWORD PAR_ID_Slot = 1034;       // slot 1 to 36

class COrvelNexProtocol : public CxtFDT_BaseProtocolImpl {
public:
    // Stands for the gateway bus category.
    COrvelNexProtocol();
    ~COrvelNexProtocol() override;

    HRESULT ProcessConnectResponse(BSTR bsResponse, BSTR* pbsCommRef, VARIANT_BOOL* pvbSuccess,
                                   BSTR* pbsErrorMsg) override;
    HRESULT ProcessDisconnectResponse(VARIANT vRequestData, BSTR bsResponse, BSTR bsCommRef, VARIANT_BOOL* pvbSuccess,
                                      BSTR* pbsErrorMsg) override;
    HRESULT ProcessGenericTransactionResponse(VARIANT vRequestData, BSTR bsResponse, BSTR bsCommRef,
                                              VARIANT* pvReturnData) override;
    HRESULT ProcessTransactionResponse(VARIANT vRequest, BSTR bsFieldbusFrame, BSTR bsCommRef, BOOL bFlag,
                                       VARIANT* pvResult) override;
    HRESULT BuildConnectRequest(VARIANT_BOOL* pvbSuccess, BSTR* pbsDoc, BSTR* pbsProtID, VARIANT* pvData) override;
    HRESULT BuildDisconnectRequest(VARIANT_BOOL* pvbSuccess, BSTR* pbsDoc, BSTR bsCommRef, VARIANT* pvData) override;
    HRESULT GetProtocolParameters(VARIANT_BOOL* pvbSuccess, BSTR* pbsBusInformation) override;
    HRESULT SetProtocolParameters(VARIANT_BOOL* pvbSuccess, IUnknown* pXmlDocUnk) override;
    HRESULT BuildTransactRequest(VARIANT vRequest, BSTR bsCommRef, BSTR* pbsFieldbusFrame) override;

private:
    // The common start of reading a connect or disconnect response: the owner, the document and
    // a communication error. *pbAnswered when the response ends there, with the result returned
    // and the error text set.
    HRESULT OpenResponse(BSTR bsResponse, BSTR* pbsErrorMsg, CComPtr<IXMLDOMDocument2>& spDoc, bool* pbAnswered);
};
