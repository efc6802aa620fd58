// Enumeration definitions (VT_ARRAY | VT_BSTR of "value;text" entries), the FDT enumerations
// written as words in documents, and the DTM's translation folder.
#pragma once

#include <cstring>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "platform/variant.h"
#include "xtfdt_defines.h"

HRESULT GetEnumerationCount(VARIANT vEnumDef, DWORD* pdwCount);
// The entry at dwPos (from the array's first element): the value is decimal, or hexadecimal
// after an x/X before the ';'; each '-' flips the sign; it wraps as a 32-bit number. The text is
// everything after the first ';'. An entry without ';' and x has the value 0 and an empty text.
HRESULT GetEnumEntry(VARIANT vEnumDef, DWORD dwPos, LONG* plValue, BSTR* pbsText);
// First entry whose text equals bsText (case-sensitive).
bool GetEnumEntryByString(VARIANT vEnumDef, BSTR bsText, DWORD* pdwPos, LONG* plValue);
bool GetEnumEntryByValue(VARIANT vEnumDef, LONG lValue, DWORD* pdwPos, BSTR* pbsText);

// The DTM's translation folder from HKLM "<the deliverable's key>\TranslationPath", ending in a
// backslash, or the empty text; always S_OK.
HRESULT GetMainTranslationPath(BSTR* pbsPath);
// The registry key of the deliverable that compiles the toolkit in, below HKLM (for instance
// "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\"). Each deliverable with a translation
// defines it once in its own sources (its build requires it); so does a test program that asks
// for the folder.
extern const char* const g_szMainTranslationKey;

namespace FDT {
enum OperationPhase : LONG { notSupported = 0, engineering = 1, commissioning = 2, runtime = 4, service = 8 };
enum ApplicationId : LONG {
    fdtAdjustSetValue = 1, fdtAssetManagement, fdtAuditTrail, fdtConfiguration, fdtDiagnosis, fdtForce,
    fdtManagement, fdtObserve, fdtOfflineCompare, fdtOfflineParameterize, fdtOnlineCompare, fdtOnlineParameterize
};
enum StatusFlag : LONG { ok = 0, warning = 1, error = 2, invalid = 3 };
enum StorageState : LONG { persistent = 0, transient = 1 };
enum DataSetState : LONG { defaultDataSet = 0, validModified = 1, invalidModified = 2, allDataLoaded = 3 };
}  // namespace FDT

namespace xt::fdt {
// One word of an FDT enumeration; a table ends with a null text.
template <class E>
struct EnumWord {
    const char* text;
    E value;
};

template <class E> struct EnumTable;
template <> struct EnumTable<FDT::OperationPhase> {
    static constexpr EnumWord<FDT::OperationPhase> words[] = {
        {"notSupported", FDT::notSupported}, {"engineering", FDT::engineering}, {"commissioning", FDT::commissioning},
        {"runtime", FDT::runtime}, {"service", FDT::service}, {nullptr, FDT::notSupported}};
};
template <> struct EnumTable<FDT::ApplicationId> {
    static constexpr EnumWord<FDT::ApplicationId> words[] = {
        {"fdtAdjustSetValue", FDT::fdtAdjustSetValue}, {"fdtAssetManagement", FDT::fdtAssetManagement},
        {"fdtAuditTrail", FDT::fdtAuditTrail}, {"fdtConfiguration", FDT::fdtConfiguration},
        {"fdtDiagnosis", FDT::fdtDiagnosis}, {"fdtForce", FDT::fdtForce}, {"fdtManagement", FDT::fdtManagement},
        {"fdtObserve", FDT::fdtObserve}, {"fdtOfflineCompare", FDT::fdtOfflineCompare},
        {"fdtOfflineParameterize", FDT::fdtOfflineParameterize}, {"fdtOnlineCompare", FDT::fdtOnlineCompare},
        {"fdtOnlineParameterize", FDT::fdtOnlineParameterize}, {nullptr, FDT::fdtAdjustSetValue}};
};
template <> struct EnumTable<FDT::StatusFlag> {
    static constexpr EnumWord<FDT::StatusFlag> words[] = {
        {"ok", FDT::ok}, {"warning", FDT::warning}, {"error", FDT::error}, {"invalid", FDT::invalid}, {nullptr, FDT::ok}};
};
template <> struct EnumTable<FDT::StorageState> {
    static constexpr EnumWord<FDT::StorageState> words[] = {
        {"persistent", FDT::persistent}, {"transient", FDT::transient}, {nullptr, FDT::persistent}};
};
template <> struct EnumTable<FDT::DataSetState> {
    static constexpr EnumWord<FDT::DataSetState> words[] = {{"default", FDT::defaultDataSet},
                                                            {"validModified", FDT::validModified},
                                                            {"invalidModified", FDT::invalidModified},
                                                            {"allDataLoaded", FDT::allDataLoaded},
                                                            {nullptr, FDT::defaultDataSet}};
};
}  // namespace xt::fdt

// The number of an FDT enumeration word (exact, case-sensitive); E_FAIL for an unknown word.
template <class E>
HRESULT ConvertXMLValueToEnum(LPCOLESTR text, E* peT) {
    XT_TRACE_FUNCTION("ConvertXMLValueToEnum");
    if (!XT_ASSERT(0 != peT)) return E_POINTER;
    if (text) {
        const std::string ansi = xt::Utf16ToAnsi(std::u16string_view(text));
        for (const auto* w = xt::fdt::EnumTable<E>::words; w->text; ++w) {
            if (ansi == w->text) {
                *peT = w->value;
                return S_OK;
            }
        }
    }
    XT_ASSERT(false);
    return E_FAIL;
}

// The word of an FDT enumeration number into *pbsString (which should be empty).
template <class E>
HRESULT ConvertXMLValueToString(E value, BSTR* pbsString) {
    XT_TRACE_FUNCTION("ConvertXMLValueToString");
    if (!XT_ASSERT(0 != pbsString)) return E_POINTER;
    XT_ASSERT(0 == *pbsString);
    for (const auto* w = xt::fdt::EnumTable<E>::words; w->text; ++w) {
        if (w->value == value) {
            CComBSTR word(w->text);
            if (!word) return E_OUTOFMEMORY;
            SysFreeString(*pbsString);
            *pbsString = word.Detach();
            return S_OK;
        }
    }
    XT_ASSERT(false);
    return E_FAIL;
}
