// The parameter handler of a DTM or channel: it owns the object's parameter collection and
// offers it through the four parameter interfaces, to the object's user interfaces, its protocol
// and its connection object, and through further virtual operations to code of the same
// deliverable.
//
// T is the implementing class (the DTM or channel), reached by casting; it supplies
//   static void OnError(T* pT, LPCSTR szFormat, ...);   // reports a fault to the frame
//   HRESULT SendVariableEvent(LPCSTR szName, VARIANT vFrom, VARIANT vTo, LPCSTR szDescriptor);
//                                                       // the audit-trail event of a changed value
//   HRESULT SetStorageState(LONG eStorageState);         // 1: the data set is modified
//   HRESULT SetDelaySaveRequest(BOOL bDelay);            // counted hold of the frame's save request
//                                                       // (a channel holds none: it does nothing)
// T may also put its own ValidateDefaultValue, ValidateEnumerationValue and
// ValidateBitEnumerationValue in place of the handler's.
// The open user interfaces are reached through IxtFdtActiveXContainer of the object's
// controlling unknown, asked for each message; an object without it sends none.
// CxtFDT_ParameterHandlerImpl is chained into T's interface map (xt::Chain).
//
// Threads: the frame, user interfaces, the DTM thread, request threads and the connection's
// answer thread all call in. The collection guards itself with a lock of its own that is never
// held while anything outside it runs, and the handler holds no lock, so callbacks may re-enter.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/stream.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_paramattributes.h"
#include "xtfdt_paramcollection.h"
#include "xtfdt_paramdefinitions.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_paramexchange.h"
#include "xtfdt_paramvalidation.h"
#include "xtfdt_partnotinbuild.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"

// Data-set states.
inline constexpr DWORD DSS_DEFAULT = 0;
inline constexpr DWORD DSS_VALIDMODIFIED = 1;
inline constexpr DWORD DSS_INVALIDMODIFIED = 2;
inline constexpr DWORD DSS_ALLDATALOADED = 3;

struct IxtFdtCommunicationClient4;

// A conditional-access action: run before or after a device transfer of the parameters of a
// list (four VARIANTs: direction, phase, list id and the action's own data).
struct SxtFDT_CondAccAction {
    using Action = HRESULT (*)(IxtFdtParameterHandler4* pHandler, IxtFdtCommunicationClient4* pClient,
                               DWORD dwParID);
    CComVariant m_vDirection;
    CComVariant m_vPhase;
    CComVariant m_vListId;
    CComVariant m_vData;
    Action m_pfnAction = nullptr;
};

template <class T, const CLSID* pclsid>
class CxtFDT_ParameterHandlerImpl
    : public xt::ComClass<xt::Dual<IxtFdtParameterHandler4>, xt::Dual<IxtFdtParameterInfo>,
                          xt::Dual<IxtFdtParameterValidation>, xt::Dual<IxtFdtParametersImportExport>> {
public:
    // ---- IxtFdtParameterHandler4 ----

    // Device access: read and write through the owner's communication client.
    HRESULT ReadDeviceParameter(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT WriteDeviceParameter(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }

    HRESULT GetParameterInfo(VARIANT vParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvtDataType,
                             VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefValue,
                             VARIANT* pvStatus) override {
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        DWORD dwStatus = 0;
        const HRESULT hr = GetParameterInfo(dwParID, pvValue, pbsName, pvtDataType, pvMinValue, pvMaxValue,
                                            pvDefValue, pvStatus ? &dwStatus : nullptr);
        if (SUCCEEDED(hr) && pvStatus) {
            ::VariantInit(pvStatus);
            pvStatus->vt = VT_UI4;
            pvStatus->ulVal = dwStatus;
        }
        return hr;
    }

    // The device's answer to a read or write.
    HRESULT OnDevParResponse(VARIANT_BOOL, VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }

    HRESULT GetParamAddress(VARIANT vParID, VARIANT* pvAddress) override {
        if (!XT_ASSERT(pvAddress != 0)) return E_INVALIDARG;
        ::VariantInit(pvAddress);
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        ParInfo sParInfo;
        if (const HRESULT hr = GetParamAttributes(dwParID, eMaskAddress, &sParInfo); FAILED(hr)) return hr;
        return sParInfo.m_vAddress.Detach(pvAddress);
    }

    // Writes value and / or status as given, without notification, relation or save request.
    // A status that is no number is refused with DISP_E_TYPEMISMATCH and nothing changes.
    HRESULT PutParameterInfo(VARIANT vParID, VARIANT* pvValue, VARIANT* pvStatus) override {
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        DWORD dwStatus = 0;
        if (pvStatus) {
            if (const HRESULT hr = xt::param::StatusFromVariant(*pvStatus, &dwStatus); FAILED(hr)) return hr;
        }
        return PutParameterInfo(dwParID, pvValue, pvStatus ? &dwStatus : nullptr);
    }

    HRESULT GetParameterValue(VARIANT vParID, VARIANT* pvValue) override {
        if (!XT_ASSERT(pvValue != 0)) return E_INVALIDARG;
        ::VariantInit(pvValue);
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        if (!XT_ASSERT(dwParID != 0xFFFFFFFF)) return E_INVALIDARG;
        return GetParamValue(dwParID, pvValue);
    }

    // A user's change of the value.
    HRESULT SetParameterValue(VARIANT vParID, VARIANT vValue) override {
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        return SetParameterValueBase(dwParID, vValue, TRUE);
    }

    // Stores the address as given.
    HRESULT PutParameterAddress(VARIANT vParID, VARIANT vAddress) override {
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        if (!XT_ASSERT((dwParID != 0xFFFFFFFF))) return E_INVALIDARG;
        ParInfo sParInfo;
        if (const HRESULT hr = sParInfo.m_vAddress.Copy(&vAddress); FAILED(hr)) return hr;
        return ParCollSetParamAttributes(dwParID, eMaskAddress, sParInfo);
    }

    HRESULT GetParameterMode(VARIANT vParID, VARIANT* pvMode) override {
        if (!XT_ASSERT(pvMode != 0)) return E_POINTER;
        ::VariantInit(pvMode);
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        ParInfo sParInfo;
        if (const HRESULT hr = GetParamAttributes(dwParID, eMaskMode, &sParInfo); FAILED(hr)) return hr;
        pvMode->vt = VT_UI4;
        pvMode->ulVal = sParInfo.m_dwMode;
        return S_OK;
    }

    // A new data set keeps the values the definitions gave.
    HRESULT InitNewParameterHandler(VARIANT_BOOL* pvbResult) override {
        if (!XT_ASSERT(pvbResult != 0)) return E_POINTER;
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    }

    // The parameter part of the data-set stream (xtfdt_parameterhandler_stored.h). The answer is
    // VARIANT_TRUE from the start; a failure is told by the status alone. A load that fails
    // leaves every parameter as it was.
    HRESULT LoadParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SaveParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) override;
    // Upload and download of the data set.
    HRESULT UploadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DownloadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CancelRequestDeviceParameter(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT BlockingReadDeviceParameter(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT BlockingWriteDeviceParameter(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // Empties every parameter's value cache, so values of an earlier connection are never taken
    // for the device's (the DTM runs it when it gets communication).
    HRESULT InitializeCommunicationCache(BOOL* pbResult) {
        if (pbResult) *pbResult = FALSE;
        return xt::dtm::PartNotInBuild("CxtFDT_ParameterHandlerImpl::InitializeCommunicationCache",
                                       "the device parameter access");
    }

    // ---- the handler's own operations, after the interface's ----

    virtual ~CxtFDT_ParameterHandlerImpl() = default;

    // Fills every out argument that is given; the last failed copy is the result.
    virtual HRESULT GetParameterInfo(DWORD dwParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvtDataType,
                                     VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefValue,
                                     DWORD* pdwStatus) {
        if (!XT_ASSERT((dwParID != 0xFFFFFFFF))) return E_INVALIDARG;
        ParInfo sParInfo;
        if (const HRESULT hr = GetParamAttributes(dwParID, eMaskAll, &sParInfo); FAILED(hr)) return hr;
        HRESULT hrResult = S_OK;
        auto copyOut = [&hrResult](VARIANT* out, const VARIANT& from) {
            if (!out) return;
            ::VariantInit(out);
            if (const HRESULT hr = ::VariantCopy(out, &from); FAILED(hr)) hrResult = hr;
        };
        if (pbsName) {
            *pbsName = sParInfo.m_bsName.Copy();
            if (sParInfo.m_bsName.m_str && !*pbsName) hrResult = E_OUTOFMEMORY;
        }
        if (pvtDataType) *pvtDataType = sParInfo.m_vtDataType;
        copyOut(pvValue, sParInfo.m_vValue);
        copyOut(pvMinValue, sParInfo.m_vMinValue);
        copyOut(pvMaxValue, sParInfo.m_vMaxValue);
        copyOut(pvDefValue, sParInfo.m_vDefValue);
        if (pdwStatus) *pdwStatus = sParInfo.m_dwStatus;
        return hrResult;
    }

    // The value is converted to the data type; both are written at once.
    virtual HRESULT PutParameterInfo(DWORD dwParID, VARIANT* pvValue, DWORD* pdwStatus) {
        if (!XT_ASSERT(dwParID != 0xFFFFFFFF)) return E_INVALIDARG;
        ParInfo sParInfo;
        if (const HRESULT hr = GetParamAttributes(dwParID, eMaskDataType, &sParInfo); FAILED(hr)) return hr;
        DWORD dwMask = 0;
        if (pvValue) {
            if (const HRESULT hr = sParInfo.m_vValue.Copy(pvValue); FAILED(hr)) return hr;
            VARIANT* value = &sParInfo.m_vValue;
            const HRESULT hr = ConvertVariantType(value, value, sParInfo.m_vtDataType, 0, 0);
            if (FAILED(hr)) return hr;
            dwMask |= eMaskValue;
        }
        if (pdwStatus) {
            sParInfo.m_dwStatus = *pdwStatus;
            dwMask |= eMaskStatus;
        }
        return ParCollSetParamAttributes(dwParID, dwMask, sParInfo);
    }

    virtual HRESULT GetParameterCount(DWORD* pdwCount) {
        if (!XT_ASSERT(pdwCount != 0)) return E_POINTER;
        LONG lCount = 0;
        if (const HRESULT hr = ParCollCount(&lCount); FAILED(hr)) return hr;
        *pdwCount = static_cast<DWORD>(lCount);
        return S_OK;
    }

    virtual HRESULT GetParameterIdByIndex(DWORD dwIndex, DWORD* pdwParID) {
        if (!XT_ASSERT(pdwParID != 0)) return E_POINTER;
        if (dwIndex > 0x7FFFFFFF) return E_INVALIDARG;  // no collection is that long
        ParInfo sParInfo;
        if (const HRESULT hr = ParCollItem(static_cast<LONG>(dwIndex), &sParInfo); FAILED(hr)) return hr;
        *pdwParID = sParInfo.m_dwParID;
        return S_OK;
    }

    // An initial or imported value: not a user's change.
    virtual HRESULT InitParameterValue(DWORD dwParID, VARIANT vValue) {
        return SetParameterValueBase(dwParID, vValue, FALSE);
    }

    // Relations between parameters: not evaluated yet, so every change goes on as if the
    // parameter had none.
    virtual HRESULT PerformRelationActions(DWORD dwParID, DWORD dwRelationMask) {
        LogFormat(xt::trace::kStateAndActivity, "PerformRelationActions(%lu, %lu): relations are not evaluated\r\n",
                  dwParID, dwRelationMask);
        return S_OK;
    }
    virtual HRESULT PerformUpdateRelationActions(DWORD, BSTR) { return E_NOTIMPL; }

    // Replaces the stored value as given: no conversion, notification or relation.
    virtual HRESULT SetParamValue(DWORD dwParID, const VARIANT& vValue) {
        ParInfo sParInfo;
        if (const HRESULT hr = sParInfo.m_vValue.Copy(&vValue); FAILED(hr)) return hr;
        return ParCollSetParamAttributes(dwParID, eMaskValue, sParInfo);
    }

    virtual HRESULT GetParamValue(DWORD dwParID, VARIANT* pvValue) {
        if (!XT_ASSERT(pvValue != 0)) return E_INVALIDARG;
        ParInfo sParInfo;
        if (const HRESULT hr = GetParamAttributes(dwParID, eMaskValue, &sParInfo); FAILED(hr)) return hr;
        return sParInfo.m_vValue.Detach(pvValue);
    }

    virtual HRESULT ParCollSetParamAttributes(DWORD dwParID, DWORD dwMask, const ParInfo& sParInfo) {
        return m_ParamCollection.SetParamAttributes(dwParID, dwMask, sParInfo);
    }
    virtual HRESULT GetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo* psParInfo) {
        return m_ParamCollection.GetParamAttributes(dwParID, dwMask, psParInfo);
    }
    virtual HRESULT AddParam(const ParInfo& sParInfo) { return m_ParamCollection.AddParam(sParInfo); }
    virtual HRESULT RemoveParam(DWORD dwParID) { return m_ParamCollection.RemoveParam(dwParID); }
    virtual HRESULT RemoveAllParams() { return m_ParamCollection.RemoveAll(); }
    virtual HRESULT ParCollCount(LONG* plCount) { return m_ParamCollection.GetCount(plCount); }
    virtual HRESULT ParCollGetItemById(DWORD dwParID, ParInfo* psParInfo) {
        return m_ParamCollection.GetParInfo(dwParID, psParInfo);
    }
    virtual HRESULT ParCollItem(LONG lIndex, ParInfo* psParInfo) {
        return m_ParamCollection.GetParInfoByIndex(lIndex, psParInfo);
    }
    virtual HRESULT InvokeActionMethod(DWORD dwParID, DWORD dwActionType, void* pContext) {
        return m_ParamCollection.InvokeActionMethod(dwParID, dwActionType, pContext);
    }
    virtual LONG GetParamIndex(DWORD dwParID) { return m_ParamCollection.GetParamIndex(dwParID); }
    virtual bool IsParamAvailable(DWORD dwParID) { return m_ParamCollection.IsParamAvailable(dwParID); }

    // ---- IxtFdtParameterInfo ----

    HRESULT GetParameterCount(VARIANT* pvCount) override {
        if (!XT_ASSERT(pvCount != 0)) return E_POINTER;
        ::VariantInit(pvCount);
        DWORD dwCount = 0;
        if (const HRESULT hr = GetParameterCount(&dwCount); FAILED(hr)) return hr;
        pvCount->vt = VT_UI4;
        pvCount->ulVal = dwCount;
        return S_OK;
    }

    HRESULT GetParameterIdByIndex(VARIANT vIndex, VARIANT* pvParID) override {
        if (!XT_ASSERT(pvParID != 0)) return E_POINTER;
        ::VariantInit(pvParID);
        DWORD dwIndex = 0;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vIndex, &dwIndex); FAILED(hr)) return hr;
        DWORD dwParID = PARID_NONE;
        if (const HRESULT hr = GetParameterIdByIndex(dwIndex, &dwParID); FAILED(hr)) return hr;
        pvParID->vt = VT_UI4;
        pvParID->ulVal = dwParID;
        return S_OK;
    }

    HRESULT GetParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT* pvAttrValue) override {
        if (!XT_ASSERT(pvAttrValue != 0)) return E_INVALIDARG;
        ::VariantInit(pvAttrValue);
        if (vAttribute.vt == VT_BSTR) return GetPrivateProperty(vParID, vAttribute.bstrVal, pvAttrValue);
        DWORD dwParID = PARID_NONE;
        DWORD dwAttribute = 0;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vAttribute, &dwAttribute); FAILED(hr)) return hr;
        ParInfo sParInfo;
        if (const HRESULT hr = GetParamAttributes(dwParID, dwAttribute, &sParInfo); FAILED(hr)) return hr;
        return xt::param::AttributeToVariant(sParInfo, dwAttribute, pvAttrValue);
    }

    // The value is converted to the attribute's type first: DISP_E_TYPEMISMATCH, and nothing
    // changes, when it does not convert.
    HRESULT PutParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT vAttrValue) override {
        if (vAttribute.vt == VT_BSTR) return PutPrivateProperty(vParID, vAttribute.bstrVal, vAttrValue);
        DWORD dwParID = PARID_NONE;
        DWORD dwAttribute = 0;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;
        if (const HRESULT hr = xt::param::ParIdFromVariant(vAttribute, &dwAttribute); FAILED(hr)) return hr;
        ParInfo sParInfo;
        if (const HRESULT hr = xt::param::AttributeFromVariant(dwAttribute, vAttrValue, &sParInfo); FAILED(hr))
            return hr;
        return ParCollSetParamAttributes(dwParID, dwAttribute, sParInfo);
    }

    // ---- IxtFdtParameterValidation ----

    // The status word the parameter would have with the value: PS_INVALID from the check of its
    // value type, PS_DEVICEDIFF when the value differs from the stored one. Stores nothing.
    HRESULT ValidateValue(VARIANT vParID, VARIANT vValue, LONG* plResult) override;
    // Stores that status word and then the value, as a user's change. An invalid value is stored
    // too (answer TRUE, status with PS_INVALID); a value that does not convert to the data type
    // is refused with the conversion's status and nothing changes.
    HRESULT SetValidateParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbResult) override;

    // ---- IxtFdtParametersImportExport (xtfdt_parameterhandler_xml.h) ----
    // The PARAMETERS element of the parameters a user changed, persistent or not; null when none.
    HRESULT PutTransientParametersToXml(BSTR* pbsXml) override;
    // Sets the values of a PARAMETERS document (declaration line and element).
    HRESULT GetTransientParametersFromXml(BSTR bsXml) override;

    // Runs every parameter's relation entries (with m_bSuppressRelationReads raised, no device
    // reads).
    HRESULT RelationCheckForAllParams() {
        return xt::dtm::PartNotInBuild("CxtFDT_ParameterHandlerImpl::RelationCheckForAllParams",
                                       "the parameter relations");
    }
    // Reads every parameter of the upload set from the device, one by one.
    HRESULT UploadParameters(VARIANT_BOOL* pvbResult) {
        if (pvbResult) *pvbResult = VARIANT_FALSE;
        return xt::dtm::PartNotInBuild("CxtFDT_ParameterHandlerImpl::UploadParameters", "the device parameter access");
    }

    // ---- definitions: the rows of the object's parameter table ----

    // A text, byte array or other value without numeric limits; limits, default and value as
    // texts. A null collection builds and checks the record and drops it.
    void AddParameter(CParamCollection* pColl, DWORD dwMode, DWORD dwParID, LONG lAddress, LPCSTR szName,
                      UINT uNameId, VARTYPE vtDataType, LPCSTR szMinValue, LPCSTR szMaxValue, LPCSTR szDefValue,
                      LPCSTR szValue, BOOL bPersistent = TRUE, DWORD dwStatus = PS_DEFAULT, DWORD dwAccessLevel = 1,
                      DWORD dwUserData = 0, LPCSTR szUserText = nullptr, DWORD dwItemFlags = 0,
                      LPCSTR szDescriptor = nullptr, WORD wValueType = VALTYPE_DEFAULT,
                      const LPCSTR* pszEnumRange = nullptr, LONG lUnit = 0, LPCSTR szRelation = nullptr,
                      PFN_PARAM_ACTION pfnBeforeChange = nullptr, PFN_PARAM_ACTION pfnBeforeRead = nullptr,
                      PFN_PARAM_ACTION pfnBeforeWrite = nullptr, PFN_PARAM_ACTION pfnAfterChange = nullptr,
                      PFN_PARAM_ACTION pfnAfterRead = nullptr, PFN_PARAM_ACTION pfnAfterWrite = nullptr,
                      LPCSTR szParID = nullptr, DWORD dwItemKind = 0, LPCSTR szUserData = nullptr,
                      LPCSTR szPrivateProps = nullptr) {
        xt::param::ParamDefinition def = xt::param::DefinitionRow(
            dwMode, dwParID, szName, uNameId, vtDataType, bPersistent, dwStatus, dwAccessLevel, dwUserData,
            szUserText, dwItemFlags, szDescriptor, szRelation,
            {pfnBeforeChange, pfnBeforeRead, pfnBeforeWrite, pfnAfterChange, pfnAfterRead, pfnAfterWrite}, szParID,
            dwItemKind, szUserData, szPrivateProps);
        def.wValueType = wValueType;
        def.pszEnumRange = pszEnumRange;
        def.vUnit = xt::param::UnitFromNumber(lUnit);
        xt::param::DefineTextLimits(def, szMinValue, szMaxValue, szDefValue, szValue);
        Define(pColl, lAddress, def);
    }

    // A number or boolean with limits; limits, default and value as numbers.
    void AddRangeParameter(CParamCollection* pColl, DWORD dwMode, DWORD dwParID, LONG lAddress, LPCSTR szName,
                           UINT uNameId, VARTYPE vtDataType, double dMinValue, double dMaxValue, double dDefValue,
                           double dValue, BOOL bPersistent = TRUE, DWORD dwStatus = PS_DEFAULT,
                           DWORD dwAccessLevel = 1, DWORD dwUserData = 0, LPCSTR szUserText = nullptr,
                           DWORD dwItemFlags = 0, LPCSTR szDescriptor = nullptr, WORD wValueType = VALTYPE_DEFAULT,
                           const LPCSTR* pszEnumRange = nullptr, LONG lUnit = 0, LPCSTR szRelation = nullptr,
                           PFN_PARAM_ACTION pfnBeforeChange = nullptr, PFN_PARAM_ACTION pfnBeforeRead = nullptr,
                           PFN_PARAM_ACTION pfnBeforeWrite = nullptr, PFN_PARAM_ACTION pfnAfterChange = nullptr,
                           PFN_PARAM_ACTION pfnAfterRead = nullptr, PFN_PARAM_ACTION pfnAfterWrite = nullptr,
                           LPCSTR szParID = nullptr, DWORD dwItemKind = 0, LPCSTR szUserData = nullptr,
                           LPCSTR szPrivateProps = nullptr) {
        xt::param::ParamDefinition def = xt::param::DefinitionRow(
            dwMode, dwParID, szName, uNameId, vtDataType, bPersistent, dwStatus, dwAccessLevel, dwUserData,
            szUserText, dwItemFlags, szDescriptor, szRelation,
            {pfnBeforeChange, pfnBeforeRead, pfnBeforeWrite, pfnAfterChange, pfnAfterRead, pfnAfterWrite}, szParID,
            dwItemKind, szUserData, szPrivateProps);
        def.wValueType = wValueType;
        def.pszEnumRange = pszEnumRange;
        def.vUnit = xt::param::UnitFromNumber(lUnit);
        xt::param::DefineRange(def, dMinValue, dMaxValue, dDefValue, dValue);
        Define(pColl, lAddress, def);
    }

    // An enumeration: the "value;text" entries ended by an empty text, default and value as
    // numbers. No limits, no check.
    void AddEnumParameter(CParamCollection* pColl, DWORD dwMode, DWORD dwParID, LONG lAddress, LPCSTR szName,
                          UINT uNameId, VARTYPE vtDataType, WORD wValueType, const LPCSTR* pszEnumRange,
                          DWORD dwDefValue, DWORD dwValue, BOOL bPersistent = TRUE, DWORD dwStatus = PS_DEFAULT,
                          DWORD dwAccessLevel = 1, DWORD dwUserData = 0, LPCSTR szUserText = nullptr,
                          DWORD dwItemFlags = 0, LPCSTR szDescriptor = nullptr, LPCSTR szUnit = nullptr,
                          LPCSTR szRelation = nullptr, PFN_PARAM_ACTION pfnBeforeChange = nullptr,
                          PFN_PARAM_ACTION pfnBeforeRead = nullptr, PFN_PARAM_ACTION pfnBeforeWrite = nullptr,
                          PFN_PARAM_ACTION pfnAfterChange = nullptr, PFN_PARAM_ACTION pfnAfterRead = nullptr,
                          PFN_PARAM_ACTION pfnAfterWrite = nullptr, LPCSTR szParID = nullptr, DWORD dwItemKind = 0,
                          LPCSTR szUserData = nullptr, LPCSTR szPrivateProps = nullptr) {
        xt::param::ParamDefinition def = xt::param::DefinitionRow(
            dwMode, dwParID, szName, uNameId, vtDataType, bPersistent, dwStatus, dwAccessLevel, dwUserData,
            szUserText, dwItemFlags, szDescriptor, szRelation,
            {pfnBeforeChange, pfnBeforeRead, pfnBeforeWrite, pfnAfterChange, pfnAfterRead, pfnAfterWrite}, szParID,
            dwItemKind, szUserData, szPrivateProps);
        def.wValueType = wValueType;
        def.pszEnumRange = pszEnumRange;
        def.vUnit = xt::param::UnitFromText(szUnit);
        xt::param::DefineEnumValues(def, dwDefValue, dwValue);
        Define(pColl, lAddress, def);
    }

    // ---- values, status and the data-set state ----

    // Every change of a stored value goes through here, with its notifications in a fixed order:
    // audit event, held-back save request, action methods, data-set state, user interfaces,
    // user-change mark and storage state, release of the save request, relations.
    HRESULT SetParameterValueBase(DWORD dwParID, VARIANT vValue, BOOL bUserChange);
    // The value last received from the device; the user interfaces hear of every call.
    HRESULT SetParameterValueCache(DWORD dwParID, VARIANT vValue);
    // Writes the whole status word the caller computed.
    HRESULT SetParameterStatus(DWORD dwParID, DWORD dwStatus);
    // Takes any state without a range check and tells the user interfaces, also when unchanged.
    HRESULT SetDataSetState(DWORD eDataSetState);
    HRESULT GetDataSetState(DWORD* peDataSetState);

    // Runs the parameter's action method of type 5 (before a change is stored) or 6 (after it),
    // with the object's IxtFdtParameterHandler4 as context; S_FALSE when it has none. The types
    // around device reads and writes answer E_NOTIMPL until device access runs them.
    HRESULT InvokeParamActionMethod(DWORD dwParID, DWORD dwActionType);

    // The checks of one value type (see xtfdt_paramvalidation.h).
    HRESULT ValidateDefaultValue(const ParInfo& sParInfo, VARIANT vValue, BOOL* pbValid) {
        return xt::param::ValidateDefaultValue(sParInfo, vValue, pbValid);
    }
    HRESULT ValidateEnumerationValue(const ParInfo& sParInfo, VARIANT vValue, BOOL* pbValid) {
        return xt::param::ValidateEnumerationValue(sParInfo, vValue, pbValid);
    }
    HRESULT ValidateBitEnumerationValue(const ParInfo& sParInfo, VARIANT vValue, BOOL* pbValid) {
        return xt::param::ValidateBitEnumerationValue(sParInfo, vValue, pbValid);
    }
    static bool VarTypeStringsEqual(LPCOLESTR a, LPCOLESTR b) { return xt::param::VarTypeStringsEqual(a, b); }
    static HRESULT PackAddressedMsgDoc(VARIANT vAddress, VARIANT vMsg, VARIANT* pvOut) {
        return xt::param::PackAddressedMsgDoc(vAddress, vMsg, pvOut);
    }

    // ---- the stored parameter part and merged collections (xtfdt_parameterhandler_stored.h) ----

    // Reads the parameter part of a stored data set into pStaged: copies of the handler's records
    // with the stored values put in. The handler's collection is not touched; LoadParamCollection
    // takes the records over. A DTM's load reads its whole data set aside this way first.
    HRESULT ReadParameterPart(IStream* pStream, CParamCollection* pStaged);
    // Replaces each record whose id the given collection holds by the given record.
    HRESULT LoadParamCollection(CParamCollection* pcParCollection);
    // Adds a copy of each given record whose id the handler does not hold yet.
    HRESULT ExtendParamCollection(CParamCollection* pcParCollection);

    // ---- the PARAMETERS document (xtfdt_parameterhandler_xml.h) ----

    // The document of the parameters that pass the filters (persistent; changed by a user); null
    // when none does. A title shows the progress under it.
    HRESULT PutParamValuesToXML(BSTR bsTitle, BOOL bPersistentOnly, BOOL bUserChangedOnly, BSTR* pbsXmlResult);
    // Sets every parameter that the document names with its data type. A text that is not well
    // formed changes nothing.
    HRESULT GetParamValuesFromXML(BSTR bsXmlInput, BSTR bsTitle);
    // The declaration line and the document of the persistent parameters; the text is set even
    // when writing failed.
    HRESULT ExportParamValuesAsXML(BSTR* pbsXml);
    HRESULT ImportParamValuesAsXML(BSTR bsXml);
    // The PARAMETERS element of the frame's OnParameterChanged.
    HRESULT GetTransientParamsFromXML(BSTR bsXml);

    // The progress of a long transfer, shown to the user; 0, 100 and an empty text hide it.
    HRESULT ShowProgressPercentValue(LONG, LONG, BSTR) {
        return xt::dtm::PartNotInBuild("CxtFDT_ParameterHandlerImpl::ShowProgressPercentValue",
                                       "the progress display of transfers");
    }

    // ---- private properties ----
    HRESULT GetPrivateProperty(VARIANT, BSTR, VARIANT*) { return E_NOTIMPL; }
    HRESULT PutPrivateProperty(VARIANT, BSTR, VARIANT) { return E_NOTIMPL; }

protected:
    CxtFDT_ParameterHandlerImpl() = default;

    std::vector<std::unique_ptr<SxtFDT_CondAccAction>> m_CondAccActions;  // in the order added
    CComVariant m_vActionContext;  // handed to the owner's parameter-list interface
    CParamCollection m_ParamCollection;
    // Flags other threads set while an operation runs (upload, configuration, cancel).
    std::atomic<bool> m_bUploadActive{false};
    std::atomic<bool> m_bSuppressRelationReads{false};
    // Whether stored records carry limits and default, and private properties.
    std::atomic<bool> m_bPersistRanges{false};
    std::atomic<bool> m_bPersistPrivateProps{false};
    // The last device answer, for the read, write, upload and download waiting for it.
    DWORD m_dwRespParID = PARID_NONE;
    CComVariant m_vRespValue;
    BYTE m_bRespSuccess = 0;
    CComBSTR m_bsRespError;
    // Progress of long transfers: a percentage is shown once it passes m_lProgressShown.
    std::atomic<LONG> m_lProgressShown{0};
    LONG m_lProgressStep = 5;
    std::atomic<bool> m_bCancel{false};
    std::atomic<DWORD> m_eDataSetState{DSS_DEFAULT};

private:
    T* Owner() { return static_cast<T*>(this); }

    // The object's interface `I` (of its controlling object when aggregated); null without one.
    template <class I>
    CComPtr<I> OwnerInterface() {
        CComPtr<I> itf;
        if (IUnknown* unk = this->ControllingUnknown()) unk->QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p));
        return itf;
    }
    // Sends [id, vMsg] as message dwMsgId to the open user interfaces; S_OK when the object has
    // no container, else the failure of packing or sending.
    HRESULT FireAddressedMessage(DWORD dwMsgId, DWORD dwParID, const VARIANT& vMsg);

    // Address, record, collection. An address of -1 is the tables' "none": it is left empty
    // without a report; any other address that does not convert is a fault of the table.
    void Define(CParamCollection* pColl, LONG lAddress, xt::param::ParamDefinition& def) {
        const HRESULT hrAddress = xt::param::DefinitionAddress(lAddress, &def.vAddress);
        if (FAILED(hrAddress)) {
            if (lAddress == xt::param::kNoAddress)
                LogFormat(xt::trace::kStateAndActivity, "Init parameter %s: no address\r\n", def.szName);
            else
                T::OnError(Owner(), "Init parameter %s: address change type returns %d", def.szName, hrAddress);
        }
        const ParInfo record = xt::param::MakeDefinedRecord(def);
        if (pColl) pColl->AddParam(record);
    }
};

#include "xtfdt_parameterhandler_device.h"
#include "xtfdt_parameterhandler_stored.h"
#include "xtfdt_parameterhandler_validation.h"
#include "xtfdt_parameterhandler_values.h"
#include "xtfdt_parameterhandler_xml.h"
