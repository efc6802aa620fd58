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
//   HRESULT SendProgress(LPCOLESTR title, SHORT percent, VARIANT_BOOL show);
//                                                       // the progress of a transfer, to the frame
// T may also put its own ValidateDefaultValue, ValidateEnumerationValue and
// ValidateBitEnumerationValue in place of the handler's.
// The open user interfaces are reached through IxtFdtActiveXContainer of the object's
// controlling unknown, asked for each message; an object without it sends none. The device is
// reached the same way, through the object's communication clients; the object's DTM state
// through its IxtFdtBaseDTM (a channel has none and is never online); texts through its
// IxtFdtTranslation.
// CxtFDT_ParameterHandlerImpl is chained into T's interface map (xt::Chain).
//
// Threads: the frame, user interfaces, the DTM thread, request threads and the connection's
// answer thread all call in. The collection guards itself with a lock of its own that is never
// held while anything outside it runs, and the handler holds no lock, so callbacks may re-enter.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/stream.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_paramattributes.h"
#include "xtfdt_paramcollection.h"
#include "xtfdt_paramdefinitions.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_paramexchange.h"
#include "xtfdt_paramvalidation.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"

// Data-set states.
inline constexpr DWORD DSS_DEFAULT = 0;
inline constexpr DWORD DSS_VALIDMODIFIED = 1;
inline constexpr DWORD DSS_INVALIDMODIFIED = 2;
inline constexpr DWORD DSS_ALLDATALOADED = 3;

// A conditional-access action: run before or after a device transfer of the parameters of a
// list (four VARIANTs: direction, phase, list id and the action's own data). The action gets the
// object's handler and communication client, and the parameter number (a single transfer) or the
// list id (a list transfer).
struct SxtFDT_CondAccAction {
    using Action = HRESULT (*)(IxtFdtParameterHandler4* pHandler, IxtFdtCommunicationClient4* pClient,
                               VARIANT vArgument);
    CComVariant m_vDirection;  // 1 read, 2 write, 4 both
    CComVariant m_vPhase;      // 8, 16 before, 32 after a success, 64 after a failure
    CComVariant m_vListId;
    CComVariant m_vData;
    Action m_pfnAction = nullptr;
};

// Conditional-access action codes: the direction bits and the phase bits of an entry that fits.
inline constexpr DWORD CONDACC_READ = 0x1;
inline constexpr DWORD CONDACC_WRITE = 0x2;
inline constexpr DWORD CONDACC_READWRITE = 0x4;
inline constexpr DWORD CONDACC_PHASE8 = 0x8;
inline constexpr DWORD CONDACC_BEFORE = 0x10;
inline constexpr DWORD CONDACC_AFTERSUCCESS = 0x20;
inline constexpr DWORD CONDACC_AFTERFAILURE = 0x40;

template <class T, const CLSID* pclsid>
class CxtFDT_ParameterHandlerImpl
    : public xt::ComClass<xt::Dual<IxtFdtParameterHandler4>, xt::Dual<IxtFdtParameterInfo>,
                          xt::Dual<IxtFdtParameterValidation>, xt::Dual<IxtFdtParametersImportExport>> {
public:
    // ---- IxtFdtParameterHandler4 ----

    // Device access (xtfdt_parameterhandler_device.h). A read of a device-readable parameter
    // goes to the object's communication client, and the answer comes later through
    // OnDevParResponse; any other parameter answers S_OK with *pvbSuccess FALSE.
    HRESULT ReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override;
    // Online, a device-writable parameter goes to the communication client, whose status and
    // success flag are the answer. Otherwise the value is stored, validated: a device-writable
    // parameter is then marked as differing from the device, any other as not.
    HRESULT WriteDeviceParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;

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

    // The device's answer to a read or write, matched by the parameter number alone: a success
    // puts the value into the value cache, a failure keeps its text for the transfer that waits
    // and reports it to the user interfaces and the frame.
    HRESULT OnDevParResponse(VARIANT_BOOL vbSuccess, VARIANT vParID, VARIANT vValue, BSTR bsError) override;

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
    // Upload and download of the data set (xtfdt_parameterhandler_transfer.h), run on the DTM
    // thread. The data-set state becomes "all data loaded" only when every parameter went
    // through; a transfer stopped or failed part-way leaves it as it was.
    HRESULT UploadDeviceParameter(BSTR bsParamPath, VARIANT_BOOL* pvbSuccess) override;
    HRESULT DownloadDeviceParameter(BSTR bsParamPath, VARIANT_BOOL* pvbSuccess) override;
    // Asks a running upload or download to stop at its next parameter.
    HRESULT CancelRequestDeviceParameter(VARIANT_BOOL* pvbSuccess) override;
    // The read and write that return after the device's answer, framed by the parameter's action
    // methods. A device-writable parameter while not online is stored as WriteDeviceParameter
    // stores it.
    HRESULT BlockingReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override;
    HRESULT BlockingWriteDeviceParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;

    // Empties every parameter's value cache, so values of an earlier connection are never taken
    // for the device's (the DTM runs it when it gets communication).
    HRESULT InitializeCommunicationCache(BOOL* pbResult);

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

    // Relations between parameters (xtfdt_parameterhandler_relations.h): the entries of the
    // parameter's relation text that the mask selects, 0x1 "update(" and 0x2 "relation(".
    virtual HRESULT PerformRelationActions(DWORD dwParID, DWORD dwRelationMask);
    // The "update(" list of a relation text: each parameter read again from the device.
    virtual HRESULT PerformUpdateRelationActions(DWORD dwParID, BSTR bsRelation);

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

    // Runs every parameter's "relation(" entry (callers raise m_bSuppressRelationReads around it,
    // so no device read starts).
    HRESULT RelationCheckForAllParams();
    // The "relation(" list of a relation text: each pair's kind applied from dwParID to its
    // target, under one hold of the save request.
    HRESULT PerformRelationActions(DWORD dwParID, BSTR bsRelation);
    // One relation kind each, from the source parameter to the target.
    HRESULT CallValidityRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    HRESULT CallHandlingRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    HRESULT CallEnumerationRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    HRESULT CallValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    HRESULT CallDefaultValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    HRESULT CallMaxValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    HRESULT CallMinValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    HRESULT CallUnitRelCheck(DWORD dwSourceID, DWORD dwTargetID);
    // The results of the relation kinds, where a DTM class puts its own relation logic (T may
    // hide each). These give the source's current value; the enumeration has none to give; the
    // handling and validity hooks leave *pbHandled as the caller set it (not handled).
    HRESULT RelCheckValue_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                  VARIANT* pvValue);
    HRESULT RelCheckDefaultValue_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                         VARIANT* pvValue);
    HRESULT RelCheckMaxValue_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                     VARIANT* pvValue);
    HRESULT RelCheckMinValue_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                     VARIANT* pvValue);
    HRESULT RelCheckUnitString_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                       BSTR* pbsUnit);
    HRESULT RelCheckEnumeration_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                        VARIANT* pvEnumRange);
    DWORD RelCheckHandling_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                   BOOL* bHandled);
    BOOL RelCheckValidity_Wrapper(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                  BOOL* bHandled);
    // ---- transfers (xtfdt_parameterhandler_transfer.h) ----

    // Reads every parameter of the upload set from the device into its value cache, one by one,
    // then commits the values read (UploadParameter). *pvbResult TRUE when none failed.
    HRESULT UploadParameters(VARIANT_BOOL* pvbResult);
    // Stores the cached device values of the given parameters (and of the parameters each
    // contains) as the parameters' values, validated.
    HRESULT UploadParameter(const std::vector<DWORD>& vecParIDs);
    // Writes every parameter of the download set to the device, one by one.
    HRESULT DownloadParameters(VARIANT_BOOL* pvbResult);
    // The list transfers of an object with the parameter-list and parameter-transfer parts,
    // framed by the conditional-access actions of the list.
    HRESULT UploadParamListByTransaction(VARIANT vListId, VARIANT_BOOL* pvbResult);
    HRESULT DownloadParamListByTransaction(VARIANT vListId, VARIANT_BOOL* pvbResult);
    // The id of the list "UploadList" / "DownloadList", made from the transfer set when the
    // object's parameter-list part lacks it.
    HRESULT GetUploadListId(VARIANT* pvParamListID);
    HRESULT GetDownloadListId(VARIANT* pvParamListID);
    // Asks the user whether to stop after a failed parameter (reporting the device's error text
    // first); the message-box button pressed, 7 (No) when nobody could be asked.
    LONG ShowTransferErrorPrompt(const ParInfo& sParInfo, DWORD dwTextId, DWORD dwTitleId, bool bDoNotAsk);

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

    // The progress of a long transfer, shown to the user: item lCurrent of lTotal, sent only
    // when it passes the next step of m_lProgressStep percent. lCurrent 0 hides it.
    void ShowProgressPercentValue(LONG lCurrent, LONG lTotal, BSTR bsTitle);

    // ---- device access helpers (xtfdt_parameterhandler_device.h) ----

    // The numbers of the parameters a transfer of dwParID moves, as eight hexadecimal digits
    // each; the object's IxtFdtCommClientInfo decides, else the parameter stands for itself.
    HRESULT GetContainedParameters(DWORD dwParID, bool bUpload, BSTR* pbsParameters);
    // Runs the parameter's action method of a type (1-4 around device reads and writes, 5 and 6
    // around changes) and, for 1-4, the conditional-access action that follows it.
    HRESULT InvokeParamActionMethod(DWORD dwParID, DWORD dwActionType);

    // ---- conditional-access actions (xtfdt_parameterhandler_condaccess.h) ----

    // Runs the action of the first entry that fits the parameter and the action code.
    HRESULT InvokeCondAccActionMethod(VARIANT vParID, DWORD dwActionCode);
    // The first entry that fits: S_OK with a copy in *pResult, S_FALSE when none fits (or the
    // object has no parameter-list part), else the failure of a list call.
    HRESULT GetParActionInfo(VARIANT vParID, DWORD dwActionCode, SxtFDT_CondAccAction* pResult);
    // Runs, once each, the distinct actions that fit the parameters of a list.
    HRESULT InvokeCondAccActionMethodForParamList(VARIANT vListId, DWORD dwActionCode);

    // ---- private properties (xtfdt_parameterhandler_privateprops.h) ----

    // The named, typed values a parameter carries in its m_vPrivateProps document. A parameter
    // whose m_vPrivateProps is no text has none: E_NOTIMPL. S_FALSE when the property is not
    // there (or the text is no document) and, on put, when the new value's type differs from
    // the stored one. Names are compared exactly, as given.
    HRESULT GetPrivateProperty(VARIANT vParID, BSTR bsPropName, VARIANT* pvPropValue);
    HRESULT PutPrivateProperty(VARIANT vParID, BSTR bsPropName, VARIANT vPropValue);

    // ---- texts (xtfdt_parameterhandler_translation.h) ----

    // The translated text of one enumeration entry; E_FAIL when the object has none.
    HRESULT TranslateEnumEntry(DWORD dwParID, LONG lValue, BSTR* pbsText);
    // Replaces an enumeration's entry texts by their translations, keeping each text that has
    // none; values come back in decimal.
    HRESULT TranslateEnumParameter(DWORD dwParID);
    // A message of the handler's own: translated, else the built-in English text (null for an
    // id without one).
    HRESULT TranslateParamHandlerMessage(DWORD dwMessageId, BSTR* pbsMessage);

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
    // The last device answer, for the read, write, upload and download waiting for it. The
    // connection's answer thread writes them while the DTM thread reads: under m_respLock.
    DWORD m_dwRespParID = PARID_NONE;
    CComVariant m_vRespValue;
    BYTE m_bRespSuccess = 0;
    CComBSTR m_bsRespError;
    mutable std::mutex m_respLock;
    // The last device answer: whether it succeeded, and its error text.
    bool LastResponseSucceeded() const;
    CComBSTR LastResponseError() const;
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
    // A relation's result (hook(handler, &v)) put into one attribute of the target.
    template <class Hook>
    HRESULT PutRelationResult(DWORD dwSourceID, DWORD dwTargetID, DWORD dwAttribute, Hook hook);
    // Sends [id, vMsg] as message dwMsgId to the open user interfaces; S_OK when the object has
    // no container, else the failure of packing or sending.
    HRESULT FireAddressedMessage(DWORD dwMsgId, DWORD dwParID, const VARIANT& vMsg);

    // Device access and transfers.
    // The common start of the reads and writes: the number, *pvbSuccess FALSE, mode and status.
    HRESULT StartDeviceAccess(VARIANT vParID, VARIANT_BOOL* pvbSuccess, DWORD* pdwParID, ParInfo* psParInfo);
    // Whether the object is a DTM that is online now.
    bool OwnerIsOnline();
    // Stores a value as the device does not have it (bDeviceDiff) or as the DTM's own.
    HRESULT StoreValueLocally(DWORD dwParID, const VARIANT& vValue, bool bDeviceDiff);
    // Reports "name: device error text" when the last answer brought a text.
    void ReportResponseError(const ParInfo& sParInfo);
    // The numbers GetContainedParameters gives for a transfer of dwParID.
    HRESULT GetContainedParamIds(DWORD dwParID, bool bUpload, std::vector<DWORD>* pvecParIDs);
    // The state, checked at each parameter of a transfer.
    HRESULT CheckTransferState(const char* szWhat);
    HRESULT GetTransferListId(LPCOLESTR pszListName, DWORD dwSetBit, VARIANT* pvParamListID);
    HRESULT TransferListByTransaction(VARIANT vListId, bool bUpload, VARIANT_BOOL* pvbResult);
    // The private-properties text of a parameter (*pbsText taken as empty); E_NOTIMPL when it
    // has none.
    HRESULT GetPrivatePropertiesText(VARIANT vParID, BSTR* pbsText);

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

#include "xtfdt_parameterhandler_condaccess.h"
#include "xtfdt_parameterhandler_device.h"
#include "xtfdt_parameterhandler_privateprops.h"
#include "xtfdt_parameterhandler_relations.h"
#include "xtfdt_parameterhandler_stored.h"
#include "xtfdt_parameterhandler_validation.h"
#include "xtfdt_parameterhandler_values.h"
#include "xtfdt_parameterhandler_transfer.h"
#include "xtfdt_parameterhandler_translation.h"
#include "xtfdt_parameterhandler_xml.h"
