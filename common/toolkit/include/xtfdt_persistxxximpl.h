// The persistence part of the DTM base: the storage state of the DTM's data set with the save
// requests and change notifications it gives the frame (IxtFdtStorageState), and the frame's two
// ways of storing the data set: IPersistStreamInit (the data set's stream, xtfdt_dtmdataset.h,
// followed by the version word 0x0E00) and IPersistPropertyBag (one text property "DTM_DATA"
// holding the same stream without the version word as upper-case hexadecimal).
//
// The frame calls InitNew or one Load on a DTM in dsUP or dsZOMBIE, and saves it in dsCONFIGURED,
// dsCOMMUNICATIONSET or dsONLINE. Every refusal and failure of the six entries (InitNew, Load and
// Save of both interfaces) is a failure code, so a frame never keeps a data set that was not
// stored, or takes one that did not load for loaded. A load that fails leaves the DTM as it was.
//
// Storage state: 1 transient (changed since the frame last stored it), 0 persistent. A change
// that makes it transient asks the frame to save (IFdtContainer SaveRequest), once per batch of
// changes; a store or load that makes it persistent tells the frame which persistent parameters
// and channels changed (an OnParameterChangedDocument sent through the DTM thread), clears the
// parameters' changed marks and the channels' transient mark, and lets a data-set unlock that
// waits for the save go to the frame.
//
// T is the DTM class, built on CxtFDT_BaseDTMImpl, which derives from this part; the part reaches
// the DTM through it: GetDTMState, SetDTMState, GetSystemTag, GetControllingUnknown,
// GetFrameContainer, SendThreadEvent, UnlockDataSetAtFrame, InitNewDtm, LoadDtm, SaveDtm, and the
// parameter handler's PutParamValuesToXML, GetParameterCount, GetParameterIdByIndex,
// GetParameterAttribute and PutParameterAttribute.
//
// Threads: the frame's persistence calls come one at a time on its thread; the storage state and
// the batch count are changed wherever a parameter value changes (frame, user interfaces, the DTM
// thread), so they are guarded by a lock of their own that is never held while anything is called.
#pragma once

#include <mutex>
#include <string>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/dispatch.h"
#include "platform/memory_stream.h"
#include "platform/persist.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_nothrow.h"
#include "xtfdt_paraminfo.h"
#include "xtfdt_serialization.h"
#include "xtfdt_sizemeasure.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
// The property of the property-bag form.
inline constexpr const char16_t* kDataSetProperty = u"DTM_DATA";
// The word after the data set in the stream form: the newest data-set version this DTM reads.
inline constexpr DWORD kDataSetVersionWord = 0x0E00;
inline constexpr const char16_t* kOnParameterChangedDocument =
    u"<?xml version=\"1.0\"?> \r\n<OnParameterChangedDocument> \r\n\t%s \r\n</OnParameterChangedDocument> \r\n";

// The states in which the frame may store the data set, and in which a stored (persistent) data
// set can turn transient again.
inline bool FrameStoresIn(EDtmState s) {
    return s == dsCONFIGURED || s == dsCOMMUNICATIONSET || s == dsGOINGONLINE || s == dsGOINGOFFLINE ||
           s == dsONLINE;
}

// Reads the version word after the data set: exactly 4 bytes, at most the version this DTM reads.
inline HRESULT ReadDataSetVersionWord(IStream* pStm) {
    DWORD dwVersion = 0;
    ULONG cbRead = 0;
    const HRESULT hRes = pStm->Read(&dwVersion, sizeof(dwVersion), &cbRead);
    if (!XT_CHECK(SUCCEEDED(hRes) && cbRead == sizeof(dwVersion) && dwVersion <= kDataSetVersionWord,
                  "(((HRESULT)(hRes)) >= 0) && sizeof(dwVersion) == cbRead && dwVersion <= 0x0E00"))
        return FAILED(hRes) ? hRes : E_FAIL;
    return S_OK;
}
}  // namespace xt::dtm

template <class T, const CLSID* pClsid>
class CxtFDT_PersistXXXImpl : public xt::DispatchImpl<IxtFdtStorageState>,
                              public IPersistStreamInit,
                              public IPersistPropertyBag {
public:
    // ---- IxtFdtStorageState ----
    HRESULT SetDtmStorageState(LONG eStorageState) override { return SetStorageState(eStorageState); }
    HRESULT GetDtmStorageState(LONG* peStorageState) override { return GetStorageState(peStorageState); }

    // The storage part's own operations, after the interface's: the workers of the frame's entries.
    // Loads the data set from a stream and makes it persistent.
    virtual HRESULT LoadFromStreamInit(IStream* pStm) { return LoadFromStream(pStm, nullptr); }
    // Saves the data set to a stream; bClearDirty makes it persistent.
    virtual HRESULT SaveToStreamInit(IStream* pStm, BOOL bClearDirty) {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::SaveToStreamInit()");
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        const HRESULT hRes = Self()->SaveDtm(pStm, &vbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess")) return E_FAIL;
        if (bClearDirty) SetStorageState(0);
        return S_OK;
    }
    // The "DTM_DATA" property's hex text, read as a stream.
    virtual HRESULT LoadFromPropertyBag(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::LoadFromPropertyBag()");
        if (!XT_CHECK(pPropBag, "pPropBag")) return E_POINTER;
        CComVariant vData;
        HRESULT hRes = pPropBag->Read(xt::dtm::kDataSetProperty, &vData, pErrorLog);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(VT_BSTR == ((&vData)->vt), "VT_BSTR == ((&vData)->vt)")) return E_UNEXPECTED;
        CComVariant vBytes;
        hRes = HexBstrToByteArray(&vBytes, vData.bstrVal, FALSE);  // an empty text gives no bytes
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComPtr<IStream> spStream;
        hRes = VariantArrayToStream(vBytes, &spStream);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        hRes = LoadFromStreamInit(spStream);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }
    // Writes the "DTM_DATA" property and makes the data set persistent.
    virtual HRESULT SaveToPropertyBag(IPropertyBag* pPropBag) {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::SaveToPropertyBag()");
        if (!XT_CHECK(pPropBag, "pPropBag")) return E_POINTER;
        CComPtr<IStream> spStream;
        HRESULT hRes = CreateStreamOnHGlobal(nullptr, TRUE, &spStream);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        hRes = SaveToStreamInit(spStream, FALSE);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComVariant vBytes;
        hRes = StreamToVariantArray(spStream, &vBytes);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComBSTR bsHex;
        hRes = VariantArrayToHexBstr(&vBytes, &bsHex.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComVariant vHex(bsHex);
        hRes = pPropBag->Write(xt::dtm::kDataSetProperty, &vHex);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return SetStorageState(0);
    }

    // ---- IPersistStreamInit and IPersistPropertyBag ----

    HRESULT GetClassID(CLSID* pClassID) override {
        if (!XT_CHECK(pClassID, "pClassID")) return E_POINTER;
        *pClassID = *pClsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return m_bDirty ? S_OK : S_FALSE; }

    // A new data set (both interfaces): dsNEWCREATED, dirty, still transient.
    HRESULT InitNew() override {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::InitNew()");
        return Entry([&]() -> HRESULT {
            HRESULT hRes = RequireState(false);
            if (FAILED(hRes)) return hRes;
            VARIANT_BOOL vbSuccess = VARIANT_FALSE;
            hRes = Self()->InitNewDtm(&vbSuccess);  // also leaves the DTM without a device type
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            if (!XT_CHECK(VARIANT_TRUE == vbSuccess, "((VARIANT_BOOL)-1) == vbSuccess")) return E_FAIL;
            m_bDirty = TRUE;
            hRes = Self()->SetDTMState(dsNEWCREATED);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            return S_OK;
        });
    }

    // The stream form. The version word after the data set is read before the data set is taken
    // over, so a stream without it, or of a newer version, leaves the DTM as it was.
    HRESULT Load(IStream* pStm) override {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::IPersistStreamInit_Load()");
        return Entry([&]() -> HRESULT {
            HRESULT hRes = RequireState(false);
            if (FAILED(hRes)) return hRes;
            hRes = LoadFromStream(pStm, &xt::dtm::ReadDataSetVersionWord);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            return Loaded();
        });
    }
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::IPersistStreamInit_Save()");
        return Entry([&]() -> HRESULT {
            HRESULT hRes = RequireState(true);
            if (FAILED(hRes)) return hRes;
            hRes = SaveToStreamInit(pStm, TRUE);  // stored is stored, whatever fClearDirty says
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            const DWORD dwVersion = xt::dtm::kDataSetVersionWord;
            ULONG cbWritten = 0;
            hRes = pStm->Write(&dwVersion, sizeof(dwVersion), &cbWritten);
            if (SUCCEEDED(hRes) && cbWritten != sizeof(dwVersion)) hRes = STG_E_MEDIUMFULL;
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            if (fClearDirty) m_bDirty = FALSE;
            return S_OK;
        });
    }
    // The number of bytes Save writes: the data set as it would be saved now, and the version word.
    // Measuring is not saving: the channels keep their dirty marks.
    HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::GetSizeMax()");
        if (!XT_CHECK(pcbSize, "pcbSize")) return E_POINTER;
        return Entry([&]() -> HRESULT {
            CComPtr<IStream> spStream;
            HRESULT hRes = CreateStreamOnHGlobal(nullptr, TRUE, &spStream);
            if (FAILED(hRes)) return hRes;
            VARIANT_BOOL vbSuccess = VARIANT_FALSE;
            {
                const xt::fdt::SizeMeasure measuring;
                hRes = Self()->SaveDtm(spStream, &vbSuccess);
            }
            if (FAILED(hRes)) return hRes;
            if (vbSuccess == VARIANT_FALSE) return E_FAIL;
            STATSTG stat{};
            hRes = spStream->Stat(&stat, STATFLAG_NONAME);
            if (FAILED(hRes)) return hRes;
            pcbSize->QuadPart = stat.cbSize.QuadPart + sizeof(DWORD);
            return S_OK;
        });
    }

    // The property-bag form: the same data set without the version word.
    HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::IPersistPropertyBag_Load()");
        return Entry([&]() -> HRESULT {
            HRESULT hRes = RequireState(false);
            if (FAILED(hRes)) return hRes;
            hRes = LoadFromPropertyBag(pPropBag, pErrorLog);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            return Loaded();
        });
    }
    HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL /*fSaveAllProperties: one property*/) override {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::IPersistPropertyBag_Save()");
        return Entry([&]() -> HRESULT {
            HRESULT hRes = RequireState(true);
            if (FAILED(hRes)) return hRes;
            hRes = SaveToPropertyBag(pPropBag);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            if (fClearDirty) m_bDirty = FALSE;
            return S_OK;
        });
    }

    // ---- storage state and save requests ----

    HRESULT GetStorageState(LONG* peStorageState) {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::GetStorageState()");
        if (!XT_CHECK(peStorageState != 0, "peStorageState != 0")) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_storageLock);
        *peStorageState = m_eStorageState ? 1 : 0;
        return S_OK;
    }

    // 1 marks the data set transient, 0 persistent; any other value is refused (E_INVALIDARG).
    HRESULT SetStorageState(LONG eStorageState);

    // bDelay true opens a batch of changes, false closes one: inside a batch a change only marks
    // the data set, and the outermost close asks the frame once to save a transient data set.
    HRESULT SetDelaySaveRequest(BOOL bDelay);

protected:
    CxtFDT_PersistXXXImpl() { XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::CxtFDT_PersistXXXImpl()"); }
    virtual ~CxtFDT_PersistXXXImpl() = default;

    BOOL m_bDirty = FALSE;
    BYTE m_eStorageState = 1;  // transient until the data set is first stored or loaded
    bool m_bSaveRequestDelayed = false;
    DWORD m_dwDelaySaveCount = 0;
    std::mutex m_storageLock;  // guards the three above

private:
    static constexpr const char* kSucceeded = xt::fdt::kSucceededText;

    T* Self() { return static_cast<T*>(this); }

    template <class I>
    CComPtr<I> OwnPart() {
        CComPtr<I> spPart;
        Self()->GetControllingUnknown()->QueryInterface(I::iid, reinterpret_cast<void**>(&spPart));
        return spPart;
    }

    // A frame-facing entry: no exception leaves it.
    template <class Body>
    static HRESULT Entry(Body&& body) {
        return xt::fdt::NoThrow("!\"exception in CxtFDT_PersistXXXImpl\"", std::forward<Body>(body));
    }

    // The DTM state a frame-facing entry needs: dsUP or dsZOMBIE to create or load a data set,
    // dsCONFIGURED, dsCOMMUNICATIONSET or dsONLINE to save it. Refused: E_FAIL, nothing changed.
    HRESULT RequireState(bool bSave) {
        EDtmState DtmState = dsNOTHING;
        const HRESULT hRes = Self()->GetDTMState(&DtmState);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (bSave) {
            if (!XT_CHECK((DtmState == dsCONFIGURED) || (DtmState == dsONLINE) || (DtmState == dsCOMMUNICATIONSET),
                          "(DtmState == dsCONFIGURED) || (DtmState == dsONLINE) || (DtmState == dsCOMMUNICATIONSET)"))
                return E_FAIL;
        } else if (!XT_CHECK(DtmState == dsUP || DtmState == dsZOMBIE, "DtmState == dsUP || DtmState == dsZOMBIE")) {
            return E_FAIL;
        }
        return S_OK;
    }

    // LoadFromStreamInit, with what follows the data set in the stream read (and accepted) before
    // the data set is taken over.
    HRESULT LoadFromStream(IStream* pStm, HRESULT (*pfnBeforeTakeOver)(IStream*)) {
        XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::LoadFromStreamInit()");
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        const HRESULT hRes = Self()->LoadDtm(pStm, &vbSuccess, pfnBeforeTakeOver);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess")) return E_FAIL;
        SetStorageState(0);
        return S_OK;
    }

    // The end of a load: not dirty, dsEXISTINGCREATED.
    HRESULT Loaded() {
        m_bDirty = FALSE;
        const HRESULT hRes = Self()->SetDTMState(dsEXISTINGCREATED);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }

    // Tells the frame which persistent parameters and channels changed since the data set was
    // last stored; nothing when none did.
    HRESULT SendParameterChangedDocument();
    // Clears the parameters' changed marks and the channels' transient mark.
    HRESULT ClearChangeMarks();
    // Asks the frame to store the data set; what it answers changes nothing.
    void RequestSave(IFdtContainer* pContainer, BSTR bsSystemTag) {
        VARIANT_BOOL vbResult = VARIANT_FALSE;
        const HRESULT hRes = pContainer->SaveRequest(bsSystemTag, &vbResult);
        if (XT_CHECK(SUCCEEDED(hRes), kSucceeded)) XT_CHECK(VARIANT_FALSE != vbResult, "((VARIANT_BOOL)0) != vbResult");
    }
};

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PersistXXXImpl<T, pClsid>::SetStorageState(LONG eStorageState) {
    XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::SetStorageState()");
    if (!XT_CHECK(eStorageState == 0 || eStorageState == 1, "eStorageState == 0 || eStorageState == 1"))
        return E_INVALIDARG;
    EDtmState eDtmState = dsNOTHING;
    HRESULT hRes = Self()->GetDTMState(&eDtmState);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
    bool bAskToSave = false;
    {
        std::lock_guard<std::mutex> hold(m_storageLock);
        // A stored data set turns transient only where the frame can store it again.
        if (m_eStorageState == 0 && !xt::dtm::FrameStoresIn(eDtmState)) return S_OK;
        m_eStorageState = eStorageState == 1 ? 1 : 0;
        bAskToSave = eStorageState == 1 && !m_bSaveRequestDelayed;
    }
    CComPtr<IxtFdtBaseDTM> spBaseDtm = OwnPart<IxtFdtBaseDTM>();
    if (!XT_CHECK(spBaseDtm != 0, "spBaseDtm != 0")) return S_FALSE;
    CComBSTR bsSystemTag;
    hRes = spBaseDtm->GetSystemTag(&bsSystemTag);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return S_FALSE;
    CComPtr<IFdtContainer> spFdtContainer = Self()->GetFrameContainer();
    if (eStorageState == 0) {
        if (!spFdtContainer) return S_OK;  // no frame yet (a load): nothing to tell, nothing to clear
        hRes = SendParameterChangedDocument();
        if (FAILED(hRes)) return hRes;
        return ClearChangeMarks();
    }
    if (bAskToSave && XT_CHECK(spFdtContainer, "spFdtContainer")) RequestSave(spFdtContainer, bsSystemTag);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PersistXXXImpl<T, pClsid>::SendParameterChangedDocument() {
    CComPtr<IDtmParameter> spDtmParam = OwnPart<IDtmParameter>();
    if (!XT_CHECK(spDtmParam != 0, "spDtmParam != 0")) return S_OK;
    CComBSTR bsParams;
    HRESULT hLast = Self()->PutParamValuesToXML(nullptr, TRUE, TRUE, &bsParams.m_str);
    XT_CHECK(SUCCEEDED(hLast), kSucceeded);
    if (CComPtr<IxtFdtChannelPersist> spChannels = OwnPart<IxtFdtChannelPersist>()) {
        CComBSTR bsChannels;
        hLast = spChannels->PutChannelsToXml(&bsChannels.m_str);
        XT_CHECK(SUCCEEDED(hLast), kSucceeded);
        const HRESULT hRes = bsParams.AppendBSTR(bsChannels);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsParams.AppendBSTR(bsChannels)")) return hRes;
    }
    if (FAILED(hLast) || bsParams.Length() == 0) return S_OK;
    CComBSTR bsDocument;
    HRESULT hRes = FormatFdtBSTR(&bsDocument.m_str, xt::dtm::kOnParameterChangedDocument, bsParams.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return S_OK;
    hRes = Self()->SendThreadEvent(ETM_FRAMEEVENT_ONPARAMETERCHANGED, CComVariant(bsDocument));
    XT_CHECK(SUCCEEDED(hRes), kSucceeded);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PersistXXXImpl<T, pClsid>::ClearChangeMarks() {
    T* pT = Self();
    DWORD dwCount = 0;
    HRESULT hRes = pT->GetParameterCount(&dwCount);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return S_FALSE;
    const CComVariant vMask(static_cast<int>(eMaskStatus));
    for (DWORD i = 0; i < dwCount; ++i) {
        DWORD dwParID = PARID_NONE;
        if (FAILED(pT->GetParameterIdByIndex(i, &dwParID))) continue;
        const CComVariant vParID(dwParID, VT_UI4);
        CComVariant vStatus;
        if (FAILED(pT->GetParameterAttribute(vParID, vMask, &vStatus)) || vStatus.vt != VT_UI4) continue;
        if (!(vStatus.ulVal & PS_USERCHANGED)) continue;
        XT_CHECK(SUCCEEDED(pT->PutParameterAttribute(vParID, vMask, CComVariant(vStatus.ulVal & ~PS_USERCHANGED, VT_UI4))),
                 kSucceeded);
    }
    if (CComPtr<IxtFdtChannelPersist> spChannels = OwnPart<IxtFdtChannelPersist>())
        XT_CHECK(SUCCEEDED(spChannels->SetChannelsTransient(VARIANT_FALSE)), kSucceeded);
    pT->UnlockDataSetAtFrame();  // a data-set unlock that waited for the save goes now
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PersistXXXImpl<T, pClsid>::SetDelaySaveRequest(BOOL bDelay) {
    XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::SetDelaySaveRequest()");
    {
        std::lock_guard<std::mutex> hold(m_storageLock);
        if (bDelay) {
            ++m_dwDelaySaveCount;
            m_bSaveRequestDelayed = true;
            return S_OK;
        }
        if (m_dwDelaySaveCount > 0) --m_dwDelaySaveCount;
        if (!m_bSaveRequestDelayed || m_dwDelaySaveCount != 0) return S_OK;
        m_bSaveRequestDelayed = false;
        if (m_eStorageState == 0) return S_OK;
    }
    CComPtr<IFdtContainer> spFdtContainer = Self()->GetFrameContainer();
    if (!XT_CHECK(spFdtContainer, "spFdtContainer")) return S_OK;
    EDtmState eDtmState = dsNOTHING;
    if (FAILED(Self()->GetDTMState(&eDtmState)) || !xt::dtm::FrameStoresIn(eDtmState)) return S_OK;
    CComBSTR bsSystemTag;
    const HRESULT hRes = Self()->GetSystemTag(&bsSystemTag);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return S_FALSE;
    VARIANT_BOOL vbResult = VARIANT_FALSE;
    spFdtContainer->SaveRequest(bsSystemTag, &vbResult);  // its answer is not used
    return S_OK;
}
