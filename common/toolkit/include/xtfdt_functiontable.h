// The function container's function table: the function list, function texts, function ids of
// call documents, enabling, the functions defined in the registry and applications. Included at
// the end of xtfdt_basefunctioncontainerimpl.h.
#pragma once

#include <optional>
#include <type_traits>

#include "platform/codepage.h"
#include "platform/shell.h"
#include "xtfdt_basefunctioncontainerimpl.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::functions {
// Whether the DTM class has a translation part that merges function translations.
template <class T>
concept MergesFunctionTranslations = requires(T& t, DWORD id, LPCOLESTR path) {
    { t.MergeFunctionTranslation(id, path) } -> std::same_as<HRESULT>;
};
}  // namespace xt::functions

// Copies the records the user may see now into a vector, so the caller can build elements from
// them after the table lock is released. No table gives nullopt, while a table with nothing to
// list gives an empty vector.
template <class T>
std::optional<std::vector<typename CxtFDT_BaseFunctionContainerImpl<T>::FunctionInfo>>
CxtFDT_BaseFunctionContainerImpl<T>::ListedRecords() {
    const DWORD dwUserLevel = DtmUserLevel();
    const DWORD dwPhase = Self()->m_dwOperationPhase;
    // Each bit of the current phase must be set in the record. A record with phases 0x6
    // (commissioning and runtime) passes in runtime (6 & 4 = 4) but not in engineering (6 & 1 =
    // 0).
    auto listed = [&](const FunctionInfo& record) {
        // Phase 0 ("notSupported") lets every record pass.
        return dwUserLevel >= record.m_dwMinUserLevel && (record.m_dwOperationPhases & dwPhase) == dwPhase &&
               !record.m_bConcealed;
    };
    std::vector<FunctionInfo> records;
    std::lock_guard<std::mutex> hold(m_tableLock);
    if (!XT_CHECK(m_pActXArray, "pActXArray != 0")) return std::nullopt;
    // Group openings and closings go through the same test as functions, one record at a time.
    // Both records of a group therefore need the same user level, phases and concealment, or the
    // list gets a tag without its partner.
    for (const FunctionInfo* p = m_pActXArray.get(); p->m_nFuncType != eNothing; ++p)
        if (listed(*p)) records.push_back(*p);
    // The extra functions are listed after the whole table, so they cannot fall inside a group the
    // table opens and closes.
    for (const FunctionInfo& record : m_extraFunctions)
        if (listed(record)) records.push_back(record);
    return records;
}

// Turns one copied record into its list element: plain fields are copied, texts are resolved
// through GetFunctionString, and BuildFunctionElement writes the result. It runs without the table
// lock, because resolving texts calls into the translation and the DTM class.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::ListedElement(const FunctionInfo& record, BSTR* pbsElement) {
    xt::functions::ListedFunction listed;
    listed.nFuncType = record.m_nFuncType;
    listed.nApplicationId = record.m_nApplicationId;
    listed.nFunctionId = record.m_nFunctionId;
    listed.byFlags = record.m_byFlags;
    listed.bPrintable = record.m_bPrintable;
    listed.bResizable = record.m_bResizable;
    // The translated text of each, else the record's own as it stands.
    auto text = [&](LPCSTR field, LPCSTR element) {
        CComBSTR bsText;
        if (FAILED(GetFunctionString(field, record.m_nFunctionId, element, &bsText)))
            bsText = xt::functions::TextAsItStands(field);
        return bsText;
    };
    listed.bsName = text(record.m_strName, "Name");
    listed.bsLabel = text(record.m_strLabel, "Label");
    listed.bsHelp = text(record.m_strHelp, "Help");
    // Only documents need a path, a program and a MIME type. The file name goes through the DTM's
    // GetString first, and the record's own text is used when there is no name or the lookup
    // fails.
    if (record.m_nFuncType == eDocument) {
        CComBSTR bsName;
        if (!record.m_strDocument || FAILED(Self()->GetString(record.m_strDocument, &bsName)))
            bsName = xt::functions::TextAsItStands(record.m_strDocument);
        HRESULT hRes = xt::functions::JoinDocumentPath(m_bsDocumentsFolder, bsName, &listed.bsDocumentPath);
        if (FAILED(hRes)) return hRes;
        listed.bsProgram = xt::functions::TextAsItStands(record.m_strProgram);
        listed.bsMimeType = xt::functions::TextAsItStands(record.m_strMimeType);
    }
    return xt::functions::BuildFunctionElement(listed, pbsElement);
}

// Joins the elements of the listed records in table order. A missing table is no error for the
// caller: it gets S_OK and a null text.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::GetActiveXFunctionList(BSTR* pXMLFunctionList) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::GetActiveXFunctionList()");
    if (!XT_ASSERT(pXMLFunctionList)) return E_POINTER;
    // The caller passes in a null text, since the pointer is overwritten without being freed.
    XT_ASSERT(*pXMLFunctionList == 0);
    *pXMLFunctionList = nullptr;
    const std::optional<std::vector<FunctionInfo>> records = ListedRecords();
    if (!records) return S_OK;
    CComBSTR bsList(u"");
    for (const FunctionInfo& record : *records) {
        CComBSTR bsElement;
        const HRESULT hRes = ListedElement(record, &bsElement);
        // One entry whose element cannot be built does not cost the frame the rest of the list,
        // and the result stays S_OK.
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) continue;  // left out
        bsList.AppendBSTR(bsElement);
    }
    *pXMLFunctionList = bsList.Detach();
    return S_OK;
}

// Looks for a translation under a path made of the function id and the element name ("Name",
// "Label" or "Help"). Without a translation part, or when it has no text for that path, the DTM's
// GetString resolves pszText instead.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::GetFunctionString(LPCSTR pszText, int nFunctionId, LPCSTR pszElement,
                                                               BSTR* pbsFunctionString) {
    if (!XT_CHECK(pbsFunctionString, "0 != pbsFunctionString")) return E_POINTER;
    if (CComPtr<IxtFdtTranslation> spTranslation = OwnPart<IxtFdtTranslation>()) {
        CComBSTR bsPath;
        // FormatFdtBSTR takes UTF-16 texts, so the 8-bit element name is widened first. The
        // temporary lives until the call returns.
        HRESULT hRes = FormatFdtBSTR(&bsPath.m_str, xt::functions::kFunctionTextPath, nFunctionId,
                                     xt::AnsiToUtf16(pszElement ? pszElement : "").c_str());
        CComBSTR bsText;
        VARIANT_BOOL vbTranslated = VARIANT_FALSE;
        if (SUCCEEDED(hRes)) hRes = spTranslation->TranslateString(bsPath, &bsText, &vbTranslated);
        // Both conditions are needed: a call that succeeds without having translated anything must
        // still fall through to GetString, as a failed one does.
        if (hRes == S_OK && vbTranslated != VARIANT_FALSE) {
            *pbsFunctionString = bsText.Detach();
            return S_OK;
        }
        XT_CHECK(SUCCEEDED(hRes), "spTranslation->TranslateString(bsPath, &bsText, &vbTranslated)");
    }
    return Self()->GetString(pszText, pbsFunctionString);
}

// Finds a record by id, in the table first and then among the extra functions; the first match
// wins. The pointer leads into the container's own storage and is used after the lock is released,
// so the caller must not free it, and a replaced table has to be kept alive (see
// CreateFunctionsFromRegistry).
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::GetFunctionInfoFromId(int nFunctionId, FunctionInfo** ppFunctionInfo) {
    if (!XT_ASSERT(ppFunctionInfo)) return E_POINTER;
    *ppFunctionInfo = nullptr;
    std::lock_guard<std::mutex> hold(m_tableLock);
    if (!XT_CHECK(m_pActXArray, "0 != pActXArray")) return E_FAIL;
    for (FunctionInfo* p = m_pActXArray.get(); p->m_nFuncType != eNothing; ++p) {
        if (p->m_nFunctionId == nFunctionId) {
            *ppFunctionInfo = p;
            return S_OK;
        }
    }
    for (FunctionInfo& record : m_extraFunctions) {
        if (record.m_nFunctionId == nFunctionId) {
            *ppFunctionInfo = &record;
            return S_OK;
        }
    }
    return E_FAIL;
}

template <class T>
bool CxtFDT_BaseFunctionContainerImpl<T>::IsFunctionEnabled(int nFunctionId) {
    FunctionInfo* pFunctionInfo = nullptr;
    // The lookup takes and releases m_tableLock itself. The mutex is not recursive, so the lock
    // below may only be taken after this call. An unknown id counts as disabled.
    if (FAILED(GetFunctionInfoFromId(nFunctionId, &pFunctionInfo))) return false;
    std::lock_guard<std::mutex> hold(m_tableLock);
    return (pFunctionInfo->m_byFlags & FUNC_ENABLED) != 0;
}

// Loads the call document through the DTM class, requires it to be valid and reads the function id
// from it. On failure *pnFunctionId is left as it was, so callers must check the result before
// using it.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::GetFunctionIdFromCallDoc(BSTR bsFunctionCall, int* pnFunctionId) {
    if (!XT_ASSERT(pnFunctionId)) return E_POINTER;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    // A missing document is turned into an error here, without a load attempt, and ends as E_FAIL
    // like an invalid one.
    const HRESULT hRes = bsFunctionCall ? Self()->LoadXMLDocument(bsFunctionCall, &spDoc, &vbValid) : E_INVALIDARG;
    if (!XT_CHECK(SUCCEEDED(hRes) && vbValid != VARIANT_FALSE,
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbValid)"))
        return E_FAIL;
    CComVariant vFunctionId;
    // The value is requested as VT_I4, which is why lVal is the member to read below.
    const HRESULT hrRead = xml_GetParam(spDoc, CComBSTR(xt::functions::kFunctionIdPath), &vFunctionId, VT_I4);
    if (FAILED(hrRead)) return hrRead;
    *pnFunctionId = vFunctionId.lVal;
    return S_OK;
}

// Changes the enabled flag and then has the frame told that the functions changed. While there is
// no frame container it returns S_OK and leaves the flag as it is.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SetActiveXEnable(LONG lFunctionId, VARIANT_BOOL vbEnable) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::SetActiveXEnable()");
    // Before the frame is known nobody could hear of the change.
    if (!Self()->GetFrameContainer()) return S_OK;
    HRESULT hRes = SetActiveXEnableBase(static_cast<int>(lFunctionId), vbEnable);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    // The table lock is already released here, so whoever handles the event can read the function
    // list again.
    hRes = Self()->SendThreadEvent(ETM_FRAMEEVENT_ONFUNCTIONCHANGED, CComVariant());
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    return S_OK;
}

// Sets or clears FUNC_ENABLED under the lock and tells nobody. It searches the table only, and an
// id not found there gives E_FAIL.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SetActiveXEnableBase(int nFunctionId, VARIANT_BOOL vbEnable) {
    std::lock_guard<std::mutex> hold(m_tableLock);
    if (!XT_CHECK(m_pActXArray, "0 != pActXArray")) return E_POINTER;
    bool bFound = false;
    for (FunctionInfo* p = m_pActXArray.get(); p->m_nFuncType != eNothing; ++p) {
        // The walk goes on after a match, so every record with this id is changed.
        if (p->m_nFunctionId != nFunctionId) continue;
        bFound = true;
        // Only bit 0x01 changes: flags 0x05 (enabled, toggle) become 0x04 when disabled and 0x05
        // again when enabled.
        if (vbEnable)
            p->m_byFlags |= FUNC_ENABLED;
        else
            p->m_byFlags &= static_cast<BYTE>(~FUNC_ENABLED);
    }
    return bFound ? S_OK : E_FAIL;
}

// Stores a copy of the text in the container and returns a pointer for a record's LPCSTR field.
// The pointer must outlive later additions, so m_ownedTexts must be a container that does not move
// its elements as it grows. It takes m_tableLock itself, so callers must not hold it.
template <class T>
LPCSTR CxtFDT_BaseFunctionContainerImpl<T>::KeepText(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_tableLock);
    return m_ownedTexts.emplace_back(text).c_str();
}

// Appends the functions defined below the registry key to the table in three steps: count the
// records and find the next free id under the lock, read the registry without it, then swap in a
// larger table under the lock. The middle step must stay unlocked because KeepText takes the same
// mutex.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::CreateFunctionsFromRegistry(LPCOLESTR pszSubKey) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::CreateFunctionsFromRegistry()");
    const std::string keyPath =
        std::string(xt::functions::kFunctionsRegistryKey) + "\\" + xt::Utf16ToAnsi(pszSubKey ? pszSubKey : u"");
    std::size_t nRecords = 0;
    DWORD dwNextId = 1;
    {
        std::lock_guard<std::mutex> hold(m_tableLock);
        DWORD dwHighest = 0;
        for (const FunctionInfo* p = m_pActXArray.get(); p && p->m_nFuncType != eNothing; ++p, ++nRecords)
            if (static_cast<DWORD>(p->m_nFunctionId) > dwHighest) dwHighest = static_cast<DWORD>(p->m_nFunctionId);
        // Table ids 1, 2 and 7 give 8 as the next id; without records numbering starts at 1.
        if (nRecords > 0) dwNextId = dwHighest + 1;
        // Stored here already, because a key that cannot be opened returns before the second
        // assignment.
        m_dwNextFunctionId = dwNextId;
    }
    HKEY hKey = nullptr;
    // Registry functions are optional: without the key the table stays as it is and the call
    // succeeds.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return S_OK;
    std::vector<std::unique_ptr<FunctionInfo>> kept;
    for (DWORD dwIndex = 0;; ++dwIndex) {
        char name[xt::functions::kMaxFunctionKeyName] = {};
        // RegEnumKeyExA overwrites the size with the length of the name it read, so it is set
        // again for each subkey.
        DWORD cchName = xt::functions::kMaxFunctionKeyName;
        if (RegEnumKeyExA(hKey, dwIndex, name, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY hSubKey = nullptr;
        if (RegOpenKeyExA(hKey, name, 0, KEY_READ, &hSubKey) != ERROR_SUCCESS) continue;
        // The callee takes over hSubKey and closes it. An id is used up only when a record
        // results, so skipped keys leave no gaps in the numbering.
        if (std::unique_ptr<FunctionInfo> record = FunctionInfoFromRegistry(name, hSubKey, static_cast<int>(dwNextId))) {
            kept.push_back(std::move(record));
            ++dwNextId;
        }
    }
    RegCloseKey(hKey);
    std::lock_guard<std::mutex> hold(m_tableLock);
    m_dwNextFunctionId = dwNextId;
    if (kept.empty()) return S_OK;
    // The extra zeroed record is the eNothing end mark that the table walks rely on. Three old
    // records and two new ones need 3 + 2 + 1 = 6 entries. nRecords comes from the first step, so
    // nothing else may replace the table in between.
    auto table = std::make_unique<FunctionInfo[]>(nRecords + kept.size() + 1);  // value-initialised: zeroed
    std::copy(m_pActXArray.get(), m_pActXArray.get() + nRecords, table.get());
    for (std::size_t i = 0; i < kept.size(); ++i) table[nRecords + i] = *kept[i];
    // The old table is kept, not freed, because pointers handed out by GetFunctionInfoFromId may
    // still lead into it.
    m_retiredTables.push_back(std::move(m_pActXArray));
    m_pActXArray = std::move(table);
    return S_OK;
}

// Builds a table record from one function's key, or returns null when ReadRegistryFunction finds
// no function there. It owns hKey from the start, and the closer below closes it on every return.
template <class T>
std::unique_ptr<typename CxtFDT_BaseFunctionContainerImpl<T>::FunctionInfo>
CxtFDT_BaseFunctionContainerImpl<T>::FunctionInfoFromRegistry(LPCSTR pszKeyName, HKEY hKey, int nFunctionId) {
    struct KeyCloser {
        HKEY hKey;
        ~KeyCloser() {
            if (hKey) RegCloseKey(hKey);
        }
    } closer{hKey};
    std::optional<xt::functions::RegistryFunction> read = xt::functions::ReadRegistryFunction(pszKeyName, hKey);
    if (!read) return nullptr;
    auto record = std::make_unique<FunctionInfo>();
    record->m_nFuncType = read->nFuncType;
    record->m_nApplicationId = read->nApplicationId;
    record->m_nFunctionId = nFunctionId;
    // The strings in `read` end with this method while the record holds bare pointers, so each
    // text is first copied into the container.
    record->m_strName = KeepText(read->strName);
    record->m_strLabel = KeepText(read->strLabel);
    record->m_strHelp = KeepText(read->strHelp);
    record->m_strIconName = KeepText(read->strIconName);
    record->m_byFlags = read->byFlags;
    record->m_dwMinUserLevel = read->dwMinUserLevel;
    record->m_dwOperationPhases = read->dwOperationPhases;
    record->m_bConcealed = read->bConcealed;
    record->m_pFunct = nullptr;
    // Without a class id m_pClsid stays null from the value-initialised record, a state
    // RunApplication requires for a start. The lock covers only this block, since KeepText below
    // takes it again.
    if (read->clsid) {
        std::lock_guard<std::mutex> hold(m_tableLock);
        record->m_pClsid = &m_ownedClassIds.emplace_back(*read->clsid);
    }
    record->m_strActiveXProgID = KeepText(read->strProgId);
    record->m_bPrintable = read->bPrintable;
    record->m_bResizable = read->bResizable;
    record->m_strDocument = nullptr;
    record->m_strProgram = "";
    record->m_strMimeType = "";
    // The translation file is no field of the record: it goes to the DTM's translation, and a
    // DTM class without one has nothing to merge it into.
    if constexpr (xt::functions::MergesFunctionTranslations<T>) {
        if (!read->strTranslation.empty()) {
            // A failed merge costs only the translation; the function itself is still returned and
            // listed.
            const HRESULT hRes = Self()->MergeFunctionTranslation(static_cast<DWORD>(nFunctionId),
                                                                  xt::AnsiToUtf16(read->strTranslation).c_str());
            XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
        }
    }
    return record;
}

// Starts the record's program through the shell, with m_strDocument as its command line.
// *pvbResult is written only on success, so the caller sets it to VARIANT_FALSE beforehand, as
// StartApplication does.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::RunApplication(int, FunctionInfo* pFunctionInfo, BSTR, BSTR,
                                                            VARIANT_BOOL* pvbResult) {
    if (!XT_CHECK(pFunctionInfo, "0 != pFunctionInfo")) return S_FALSE;
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    // Only functions with a user interface and standard functions qualify, and only if they name a
    // program and no class. Anything else answers S_FALSE without a start.
    const bool bStartable = (pFunctionInfo->m_nFuncType == eActiveXFunction ||
                             pFunctionInfo->m_nFuncType == eStandardFunction) &&
                            !pFunctionInfo->m_pClsid && xt::functions::TextAsItStands(pFunctionInfo->m_strProgram).Length() > 0;
    if (!bStartable) return S_FALSE;
    const CComBSTR bsParameters = xt::functions::TextAsItStands(pFunctionInfo->m_strDocument);
    const HINSTANCE hInstance =
        ShellExecute(nullptr, "open", pFunctionInfo->m_strProgram, xt::Utf16ToAnsi(bsParameters.View()).c_str(), "",
                     SW_SHOWNORMAL);
    // The shell answers 32 and below when the program did not start.
    if (reinterpret_cast<INT_PTR>(hInstance) <= 32) return S_FALSE;
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}
