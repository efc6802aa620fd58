// The persistence part of the DTM base: the storage state of the DTM's data set
// (IxtFdtStorageState) and the frame's two ways of storing the data set (IPersistStreamInit and
// IPersistPropertyBag).
#pragma once

#include <string>

#include "platform/dispatch.h"
#include "platform/persist.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_partnotinbuild.h"
#include "xtfdt_tracelog.h"

template <class T, const CLSID* pClsid>
class CxtFDT_PersistXXXImpl : public xt::DispatchImpl<IxtFdtStorageState>,
                              public IPersistStreamInit,
                              public IPersistPropertyBag {
public:
    // ---- IxtFdtStorageState ----
    HRESULT SetDtmStorageState(LONG) override { return NotInBuild("SetDtmStorageState"); }
    HRESULT GetDtmStorageState(LONG*) override { return NotInBuild("GetDtmStorageState"); }

    // The storage part's own operations, after the interface's.
    virtual HRESULT LoadFromStreamInit(IStream*) { return NotInBuild("LoadFromStreamInit"); }
    virtual HRESULT SaveToStreamInit(IStream*, BOOL) { return NotInBuild("SaveToStreamInit"); }
    virtual HRESULT LoadFromPropertyBag(IPropertyBag*, IErrorLog*) { return NotInBuild("LoadFromPropertyBag"); }
    virtual HRESULT SaveToPropertyBag(IPropertyBag*, BOOL, BOOL) { return NotInBuild("SaveToPropertyBag"); }

    // ---- IPersistStreamInit and IPersistPropertyBag ----
    HRESULT GetClassID(CLSID*) override { return NotInBuild("GetClassID"); }
    HRESULT IsDirty() override { return NotInBuild("IsDirty"); }
    HRESULT Load(IStream*) override { return NotInBuild("IPersistStreamInit_Load"); }
    HRESULT Save(IStream*, BOOL) override { return NotInBuild("IPersistStreamInit_Save"); }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return NotInBuild("GetSizeMax"); }
    HRESULT InitNew() override { return NotInBuild("InitNew"); }
    HRESULT Load(IPropertyBag*, IErrorLog*) override { return NotInBuild("IPersistPropertyBag_Load"); }
    HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return NotInBuild("IPersistPropertyBag_Save"); }

protected:
    CxtFDT_PersistXXXImpl() { XT_TRACE_FUNCTION("CxtFDT_PersistXXXImpl::CxtFDT_PersistXXXImpl()"); }
    virtual ~CxtFDT_PersistXXXImpl() = default;

    BOOL m_bDirty = FALSE;
    BYTE m_eStorageState = 1;  // transient until the data set is first stored or loaded
    bool m_bSaveRequestDelayed = false;
    DWORD m_dwDelaySaveCount = 0;

private:
    static HRESULT NotInBuild(const char* operation) {
        std::string where = std::string("CxtFDT_PersistXXXImpl::") + operation;
        return xt::dtm::PartNotInBuild(where.c_str(), "the data-set persistence");
    }
};
