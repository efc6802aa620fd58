// The function container of a DTM, second half: the FDT interfaces the frame asks about a
// function named by its call document (IDtmActiveXInformation: its user interface's class;
// IDtmDocumentation: the documentation of the parameters its user interface shows;
// IDtmApplication: starting it as an application of its own) and the older registration of user
// interfaces. The DTM class derives from it (not from the first half) and lists its interfaces:
// InterfaceMap where it lists the function container, IDtmDocumentation and IDtmApplication
// where it wants them, if at all.
//
// T is the DTM class, as for CxtFDT_BaseFunctionContainerImpl (xtfdt_basefunctioncontainerimpl.h).
// T may hide GetParameterDocumentation and BuildFunctionDocumentation.
#pragma once

#include "platform/com_creation.h"
#include "platform/safearray.h"
#include "xtfdt_basefunctioncontainerimpl.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_parameterdocumentation.h"

template <class T>
class CxtFDT_FunctionContainerImpl
    : public CxtFDT_BaseFunctionContainerImpl<T>,
      public xt::ComClass<xt::Dual<IDtmActiveXInformation>, xt::Dual<IDtmDocumentation>, xt::Dual<IDtmApplication>> {
public:
    using Base = CxtFDT_BaseFunctionContainerImpl<T>;
    using FunctionInfo = typename Base::FunctionInfo;
    // What the container adds where the DTM class's map lists the function container.
    using InterfaceMap = xt::InterfaceList<xt::Inherited<IxtFdtActiveXContainer>, xt::Inherited<IxtFdtActiveXManagement>,
                                           xt::Inherited<IDtmActiveXInformation>>;

    // ---- IxtFdtActiveXContainer ----

    // Older user interfaces register with a pointer and deregister with null; an empty invoke id
    // with null asks for one more user of the data-set lock.
    HRESULT SetActiveX(BSTR bsInvokeId, IUnknown* pUnk) override {
        LogAssertion(__FILE__, __LINE__, "CxtFDT_FunctionContainerImpl::SetActiveX is depreciated");
        if (SysStringLen(bsInvokeId) == 0 && !pUnk) {
            if (CComPtr<IxtFdtDtmEvents> spEvents = this->template OwnPart<IxtFdtDtmEvents>())
                spEvents->DtmMessage(CComVariant(static_cast<int>(DTMEVENT_LOCK_DATASET)), CComVariant());
            return S_OK;
        }
        return Base::SetActiveX(bsInvokeId, pUnk);
    }

    // ---- IDtmActiveXInformation ----
    HRESULT GetActiveXGuid(BSTR bsFunctionCall, BSTR* pbsGuid) override;
    HRESULT GetActiveXProgId(BSTR bsFunctionCall, BSTR* pbsProgId) override;

    // ---- IDtmDocumentation ----
    HRESULT GetDocumentation(BSTR bsFunctionCall, BSTR* pbsResult) override;

    // ---- IDtmApplication ----
    HRESULT StartApplication(BSTR bsInvokeId, BSTR bsFunctionCall, BSTR bsWindowTitle, VARIANT_BOOL* pvbResult) override;
    // Nothing to end: a started application runs on its own.
    HRESULT ExitApplication(BSTR, VARIANT_BOOL* pvbResult) override {
        if (!XT_ASSERT(pvbResult)) return E_POINTER;
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    }

    // The documentation document of a function: empty for one that is not printable, else the
    // DocumentVariable lines of the parameters its user interface shows.
    HRESULT GetFunctionDocumentation(int nFunctionId, BSTR* pbsResult);
    // The documentation document around its DocumentVariable lines; a DTM class may write a
    // head of its own.
    HRESULT BuildFunctionDocumentation(BSTR bsDocumentVariables, BSTR* pbsDocumentation) {
        return xt::functions::BuildDocumentation(bsDocumentVariables, pbsDocumentation);
    }
    // One parameter's DocumentVariable line: its name with its data type, and its value as text.
    HRESULT GetParameterDocumentation(DWORD dwParID, BSTR* pbsParamDoc) {
        return xt::dtm::ParameterDocumentation(this->Self()->GetControllingUnknown(), dwParID, pbsParamDoc);
    }

protected:
    CxtFDT_FunctionContainerImpl() = default;

private:
    // The state copies in which the frame may ask about user interfaces and applications.
    bool InNewEnabledToOnline() {
        const EDtmState eState = this->DtmStateCopy();
        return eState >= dsNEWENABLED && eState <= dsONLINE;
    }
    // The record of the function a call document names; S_FALSE when there is none.
    HRESULT FunctionOfCall(BSTR bsFunctionCall, FunctionInfo** ppFunctionInfo);
};

template <class T>
HRESULT CxtFDT_FunctionContainerImpl<T>::FunctionOfCall(BSTR bsFunctionCall, FunctionInfo** ppFunctionInfo) {
    *ppFunctionInfo = nullptr;
    int nFunctionId = 0;
    if (FAILED(this->GetFunctionIdFromCallDoc(bsFunctionCall, &nFunctionId))) return S_FALSE;
    const HRESULT hRes = this->GetFunctionInfoFromId(nFunctionId, ppFunctionInfo);
    if (!XT_CHECK(SUCCEEDED(hRes) && *ppFunctionInfo, "(((HRESULT)(hRes)) >= 0) && (0 != pFunctionInfo)"))
        return S_FALSE;
    return S_OK;
}

template <class T>
HRESULT CxtFDT_FunctionContainerImpl<T>::GetActiveXProgId(BSTR bsFunctionCall, BSTR* pbsProgId) {
    XT_TRACE_FUNCTION("CxtFDT_FunctionContainerImpl::GetActiveXProgId()");
    if (!XT_ASSERT(pbsProgId)) return E_POINTER;
    *pbsProgId = nullptr;
    if (!XT_CHECK(InNewEnabledToOnline(), "(dsNEWENABLED <= m_eDtmStateCopy) && (dsONLINE >= m_eDtmStateCopy)"))
        return S_FALSE;
    FunctionInfo* pFunctionInfo = nullptr;
    if (FunctionOfCall(bsFunctionCall, &pFunctionInfo) != S_OK) return S_FALSE;
    CComBSTR bsProgId = xt::functions::TextAsItStands(pFunctionInfo->m_strActiveXProgID);
    if (bsProgId.Length() == 0) return S_FALSE;
    *pbsProgId = bsProgId.Detach();
    return S_OK;
}

template <class T>
HRESULT CxtFDT_FunctionContainerImpl<T>::GetActiveXGuid(BSTR bsFunctionCall, BSTR* pbsGuid) {
    XT_TRACE_FUNCTION("CxtFDT_FunctionContainerImpl::GetActiveXGuid()");
    if (!XT_ASSERT(pbsGuid)) return E_POINTER;
    *pbsGuid = nullptr;
    if (!XT_CHECK(InNewEnabledToOnline(), "(dsNEWENABLED <= m_eDtmStateCopy) && (dsONLINE >= m_eDtmStateCopy)"))
        return S_FALSE;
    CComBSTR bsProgId;
    HRESULT hRes = GetActiveXProgId(bsFunctionCall, &bsProgId);
    if (!XT_CHECK(S_OK == hRes, "((HRESULT)0L) == hRes")) return S_FALSE;
    CLSID clsid{};
    hRes = CLSIDFromProgID(bsProgId, &clsid);
    if (!XT_CHECK(SUCCEEDED(hRes), "CLSIDFromProgID(bsProgId, &clsid)")) return S_FALSE;
    hRes = UuidToBSTR(&clsid, pbsGuid);
    if (!XT_CHECK(SUCCEEDED(hRes), "UuidToBSTR(&clsid, pbsGuid)")) return S_FALSE;
    return S_OK;
}

template <class T>
HRESULT CxtFDT_FunctionContainerImpl<T>::GetDocumentation(BSTR bsFunctionCall, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_FunctionContainerImpl::GetDocumentation()");
    if (!XT_CHECK(pbsResult, "0 != pbsResult")) return E_POINTER;
    *pbsResult = nullptr;
    const EDtmState eState = this->DtmStateCopy();
    if (!XT_CHECK(eState == dsCONFIGURED || eState == dsCOMMUNICATIONSET || eState == dsGOINGONLINE ||
                      eState == dsGOINGOFFLINE || eState == dsONLINE,
                  "(dsCONFIGURED == m_eDtmStateCopy) || (dsCOMMUNICATIONSET == m_eDtmStateCopy) || "
                  "(dsGOINGONLINE == m_eDtmStateCopy) || (dsGOINGOFFLINE == m_eDtmStateCopy) || "
                  "(dsONLINE == m_eDtmStateCopy)"))
        return S_FALSE;
    int nFunctionId = 0;
    if (this->DtmUserLevel() <= xt::dtm::FUR_OBSERVER || FAILED(this->GetFunctionIdFromCallDoc(bsFunctionCall, &nFunctionId))) {
        *pbsResult = CComBSTR(u"").Detach();
        return S_FALSE;
    }
    CComBSTR bsDocumentation;
    const HRESULT hRes = GetFunctionDocumentation(nFunctionId, &bsDocumentation);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return S_FALSE;
    *pbsResult = bsDocumentation.Detach();
    return S_OK;
}

template <class T>
HRESULT CxtFDT_FunctionContainerImpl<T>::GetFunctionDocumentation(int nFunctionId, BSTR* pbsResult) {
    if (!XT_ASSERT(pbsResult)) return E_POINTER;
    *pbsResult = nullptr;
    BOOL bPrintable = FALSE;
    {
        std::lock_guard<std::mutex> hold(this->m_tableLock);
        if (!this->m_pActXArray) return E_FAIL;
        const FunctionInfo* p = this->m_pActXArray.get();
        while (p->m_nFuncType != eNothing && p->m_nFunctionId != nFunctionId) ++p;
        if (!XT_CHECK(eNothing != p->m_nFuncType, "eNothing != pActXArray[index].m_nFuncType")) return E_FAIL;
        bPrintable = p->m_bPrintable;
    }
    if (!bPrintable) {
        *pbsResult = CComBSTR(u"").Detach();
        return S_OK;
    }
    FunctionInfo* pFunctionInfo = nullptr;
    HRESULT hRes = this->GetFunctionInfoFromId(nFunctionId, &pFunctionInfo);
    if (FAILED(hRes)) return hRes;
    // The user interface is made on its own, only to say which parameters it shows.
    CComPtr<IxtFdtActiveXInfo> spActInfo;
    CLSID clsid{};
    const CComBSTR bsProgId = xt::functions::TextAsItStands(pFunctionInfo->m_strActiveXProgID);
    hRes = CLSIDFromProgID(bsProgId.m_str ? bsProgId.m_str : u"", &clsid);
    if (SUCCEEDED(hRes))
        hRes = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IxtFdtActiveXInfo, reinterpret_cast<void**>(&spActInfo));
    if (!XT_CHECK(SUCCEEDED(hRes), "spActInfo.CoCreateInstance(CA2W((LPTSTR) pFunctionInfo->m_strActiveXProgID))"))
        return hRes;
    CComVariant vActInfo;
    hRes = spActInfo->GetActiveXInformation(CComVariant(static_cast<int>(ACTINFO_PARAMIDS)), &vActInfo);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK((VT_ARRAY | VT_UI4) == vActInfo.vt && vActInfo.parray, "(VT_ARRAY|VT_UI4) == ((&vActInfo)->vt)"))
        return E_UNEXPECTED;
    if (!XT_CHECK(SafeArrayGetDim(vActInfo.parray) == 1, "1 == SafeArrayGetDim(vActInfo.parray)")) return E_INVALIDARG;
    LONG lLower = 0, lUpper = -1;
    hRes = SafeArrayGetLBound(vActInfo.parray, 1, &lLower);
    if (SUCCEEDED(hRes)) hRes = SafeArrayGetUBound(vActInfo.parray, 1, &lUpper);
    if (FAILED(hRes)) return hRes;
    CComBSTR bsVariables(u" ");
    for (LONG i = lLower; i <= lUpper; ++i) {
        DWORD dwParId = 0;
        if (FAILED(hRes = SafeArrayGetElement(vActInfo.parray, &i, &dwParId))) return hRes;
        CComBSTR bsLine;
        if (!XT_CHECK(SUCCEEDED(this->Self()->GetParameterDocumentation(dwParId, &bsLine)),
                      "(((HRESULT)(pT->GetParameterDocumentation(dwParID, &bsParamDoc))) >= 0)"))
            continue;
        if (FAILED(hRes = bsVariables.AppendBSTR(bsLine))) return hRes;
    }
    return this->Self()->BuildFunctionDocumentation(bsVariables, pbsResult);
}

template <class T>
HRESULT CxtFDT_FunctionContainerImpl<T>::StartApplication(BSTR bsInvokeId, BSTR bsFunctionCall, BSTR bsWindowTitle,
                                                          VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_FunctionContainerImpl::StartApplication()");
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(InNewEnabledToOnline(), "(dsNEWENABLED <= m_eDtmStateCopy) && (dsONLINE >= m_eDtmStateCopy)"))
        return S_FALSE;
    FunctionInfo* pFunctionInfo = nullptr;
    if (FunctionOfCall(bsFunctionCall, &pFunctionInfo) != S_OK) return S_FALSE;
    return this->RunApplication(pFunctionInfo->m_nFunctionId, pFunctionInfo, bsInvokeId, bsWindowTitle, pvbResult);
}
