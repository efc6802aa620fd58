// The function container of a DTM, first half: a base of the DTM class that knows the DTM's FDT
// functions (its function table), lists them for the frame filtered by user level and operation
// phase, enables and disables them, can extend the table from the registry, and keeps the list of
// the DTM's open user interfaces: their registration, the messages fanned out to them, their
// opening and closing through the frame, their dynamic parameters, their share of the data-set
// lock and their audit events, and the message boxes they show through the frame. The FDT
// interfaces on the function table (documentation, user-interface class, applications) are the
// second half, CxtFDT_FunctionContainerImpl (xtfdt_functioncontainerimpl.h).
//
// T is the DTM class, built on CxtFDT_BaseDTMImpl. Required of T:
//   static SxtFDT_FunctionInfo<T>* GetFunctionTable();   a new heap array (new[]) ended by an
//                                                        entry of kind eNothing; the container
//                                                        owns it
// and, from the DTM base: GetControllingUnknown, GetFrameContainer, GetSystemTag,
// GetCurLanguageId, GetString, LoadXMLDocument, SendThreadEvent, UnlockDataSet, OnActiveXClosed,
// SendFunctionEvent. T must name the container's operations the DTM base also has with
// using-declarations: GetDynActiveXCount, CloseAllActiveX, GetRegisteredActiveXCount,
// GetInfoFromActiveX (the base's answer for a DTM without user interfaces would hide them).
// When T has a translation part with MergeFunctionTranslation(DWORD, LPCOLESTR), function
// translations named in the registry are merged into it.
//
// Threads: the frame's calls, the user interfaces' calls and the DTM's own threads come in at
// once. The function table and the list of open user interfaces are under locks of their own,
// never held while a user interface, the frame or another part is called.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/registry.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_actxlist.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_functioninfo.h"
#include "xtfdt_functionlist.h"
#include "xtfdt_functionregistry.h"
#include "xtfdt_tracelog.h"

namespace xt::functions {
// Where the translation of a function's texts stands: the function id, then "Name", "Label" or
// "Help".
inline constexpr const char16_t* kFunctionTextPath = u"localization/DTM/FunctionList/Function[@id=\"%d\"]/%s";
inline constexpr const char16_t* kFunctionIdPath = u"FDT/FDTFunctionCall/@func:functionId";
// Descriptors of the audit events of a user interface's function.
inline constexpr const char* kFunctionStarted = "Function started";
inline constexpr const char* kFunctionFinished = "Function finished";
// The first id the registry functions may take before the table was walked.
inline constexpr DWORD kFirstRegistryFunctionId = 0xC0000000;

// A record text as it stands: texts only (a string-resource id has no text of its own).
inline CComBSTR TextAsItStands(LPCSTR text) {
    return reinterpret_cast<std::uintptr_t>(text) > 0xFFFF ? CComBSTR(text) : CComBSTR(u"");
}
template <class I>
CComPtr<I> Ask(IUnknown* pUnk) {
    CComPtr<I> sp;
    if (pUnk) pUnk->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
    return sp;
}
}  // namespace xt::functions

template <class T>
class CxtFDT_BaseFunctionContainerImpl
    : public xt::ComClass<IxtFdtActiveXContainer, xt::Dual<IxtFdtActiveXManagement>> {
public:
    using FunctionInfo = SxtFDT_FunctionInfo<T>;

    // ---- IxtFdtActiveXContainer ----

    // The function list fragment: one element per entry the user level and the operation phase
    // admit, in table order.
    HRESULT GetActiveXFunctionList(BSTR* pXMLFunctionList) override;
    // Older registration: the pointer registers, null deregisters.
    HRESULT SetActiveX(BSTR bsInvokeId, IUnknown* pUnk) override;
    HRESULT FireSetDTMState(DWORD eDtmState) override;
    HRESULT FireErrorDevParResponse(VARIANT vParId, BSTR bsError, VARIANT vValue) override;
    HRESULT FireActiveXMessage(VARIANT vMessageId, VARIANT vData) override;
    // Asks the frame to close an open user interface; it stays listed until it unregisters.
    HRESULT SendCloseActiveX(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) override;
    // Asks the frame to open the user interface of a function.
    HRESULT SendOpenActiveX(LONG lFunctionId, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SetActiveXEnable(LONG lFunctionId, VARIANT_BOOL vbEnable) override;
    // Shows a message box through the frame; *plResult is the pressed button's result.
    HRESULT UserMessage(BSTR bsText, BSTR bsTitle, VARIANT vType, LONG* plResult) override;

    // ---- IxtFdtActiveXManagement ----
    HRESULT RegisterActiveX(BSTR bsInvokeId, IUnknown* pUnk, DWORD dwMode) override;
    HRESULT UnregisterActiveX(BSTR bsInvokeId) override;

    // ---- own virtual operations, in this order ----
    ~CxtFDT_BaseFunctionContainerImpl() override = default;
    // Appends the functions defined below the DTM's registry key's subkey to the table.
    virtual HRESULT CreateFunctionsFromRegistry(LPCOLESTR pszSubKey);
    // Runs after CloseAllActiveX has asked every user interface to close.
    virtual HRESULT CloseAddFuncGUI() { return S_OK; }
    // The record of one registry function (null: none); the key is closed in every case.
    virtual std::unique_ptr<FunctionInfo> FunctionInfoFromRegistry(LPCSTR pszKeyName, HKEY hKey, int nFunctionId);
    // A function's text in the DTM's language, else the record's text through GetString.
    virtual HRESULT GetFunctionString(LPCSTR pszText, int nFunctionId, LPCSTR pszElement, BSTR* pbsFunctionString);
    // Starts a function as an application of its own.
    virtual HRESULT RunApplication(int nFunctionId, FunctionInfo* pFunctionInfo, BSTR bsInvokeId,
                                   BSTR bsWindowTitle, VARIANT_BOOL* pvbResult);

    // ---- the function table ----

    // The record of a function id (the table first, then the extra functions); E_FAIL when
    // there is none. The record stays valid for the container's life.
    HRESULT GetFunctionInfoFromId(int nFunctionId, FunctionInfo** ppFunctionInfo);
    HRESULT CreateFunctionCallDoc(int nFunctionId, BSTR* pbsFunctionCall) {
        return xt::functions::BuildFunctionCallDoc(nFunctionId, pbsFunctionCall);
    }
    HRESULT GetFunctionIdFromCallDoc(BSTR bsFunctionCall, int* pnFunctionId);
    HRESULT SetActiveXEnableBase(int nFunctionId, VARIANT_BOOL vbEnable);
    // Whether the function is enabled now; false for an id without record.
    bool IsFunctionEnabled(int nFunctionId);

    // ---- the open user interfaces, for the DTM base ----

    HRESULT CloseAllActiveX(VARIANT_BOOL* pvbSuccess);
    // Every open user interface, whatever its mode.
    HRESULT GetDynActiveXCount(DWORD* pdwCount);
    // The user interfaces that registered for the data-set lock and are still open.
    HRESULT GetRegisteredActiveXCount(DWORD* pdwCount);
    HRESULT FindActiveX(BSTR bsInvokeId, IUnknown** ppUnk);
    HRESULT GetInfoFromActiveX(BSTR bsInvokeId, LONG lKind, VARIANT* pvInfo);
    HRESULT SendOpenActiveXBase(FrameActiveXInterface* pFdtActiveX, int nFunctionId, VARIANT_BOOL* pvbSuccess);
    // One registered user interface of the function has gone: gives its count back and, when it
    // was the last of those without a lock user of their own, the data-set lock. The DTM's
    // data-set-locked flag afterwards.
    bool UnLockDataSet(int nFunctionId);
    // Marks the open user interface as holding one lock user of the DTM's data-set lock, given
    // back when it unregisters (or takes the mark away); false when it is not listed or the mark
    // is as asked already.
    bool SetActiveXHoldsLock(BSTR bsInvokeId, bool bHolds) { return m_ActXList.SetHoldsLock(bsInvokeId, bHolds); }
    HRESULT StartAuditTrail(int nFunctionId) { return FunctionAuditEvent(nFunctionId, xt::functions::kFunctionStarted); }
    HRESULT EndAuditTrail(int nFunctionId) { return FunctionAuditEvent(nFunctionId, xt::functions::kFunctionFinished); }

protected:
    CxtFDT_BaseFunctionContainerImpl() : m_pActXArray(T::GetFunctionTable()) {}

    T* Self() { return static_cast<T*>(this); }
    template <class I>
    CComPtr<I> OwnPart() {
        return xt::functions::Ask<I>(Self()->GetControllingUnknown());
    }
    // The state the user interfaces were last told, which the FDT interfaces check.
    EDtmState DtmStateCopy() const { return m_eDtmStateCopy.load(); }
    DWORD DtmUserLevel() { return Self()->m_dwUserLevel; }

    // The function table (ended by an entry of kind eNothing) and where it came from. Tables
    // replaced by CreateFunctionsFromRegistry stay until the container goes, so a record handed
    // out stays valid; m_tableLock guards the flags and the lists.
    std::mutex m_tableLock;
    std::unique_ptr<FunctionInfo[]> m_pActXArray;
    std::vector<std::unique_ptr<FunctionInfo[]>> m_retiredTables;
    CComBSTR m_bsDocumentsFolder;
    std::atomic<EDtmState> m_eDtmStateCopy{dsNOTHING};
    std::list<CLSID> m_ownedClassIds;
    std::list<std::string> m_ownedTexts;
    DWORD m_dwNextFunctionId = xt::functions::kFirstRegistryFunctionId;
    std::list<FunctionInfo> m_extraFunctions;
    CActXList m_ActXList;

private:
    // Copies of the listed records, in list order, taken under the lock; nullopt without a table.
    std::optional<std::vector<FunctionInfo>> ListedRecords();
    // The element of one record, its texts translated.
    HRESULT ListedElement(const FunctionInfo& record, BSTR* pbsElement);
    LPCSTR KeepText(const std::string& text);
    // The user interface's set-up after its registration: its state, the DTM's settings, then
    // its dynamic parameters; the first failure ends it.
    HRESULT SetUpUserInterface(IxtFdtActiveX4* pActiveX, bool bHasInfo, BSTR bsInvokeId);
    HRESULT SendDtmMessage(DWORD dwMessageId, const VARIANT& vData);
    HRESULT FunctionAuditEvent(int nFunctionId, const char* pszDescriptor);
    bool DataSetLocked() {
        std::lock_guard<std::mutex> hold(Self()->m_dataSetLock);
        return Self()->m_bDataSetLocked;
    }
    // Calls `call` on every open user interface in list order; an entry without the user
    // interface's interface ends the walk.
    template <class Call>
    HRESULT FanOut(Call call);
};

#include "xtfdt_functiontable.h"
#include "xtfdt_openuserinterfaces.h"
#include "xtfdt_usermessageimpl.h"
