// What the user typed or picked, read back in the parameter's type, validated by the DTM's
// parameter handler and stored into its data set or device-value cache: the row status follows
// every change (modified, invalid), the user interface becomes dirty and the first invalid row can
// be selected before anything is applied. Included at the end of xtfdt_baseactiveximpl.h.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/controls.h"
#include "platform/ui_locale.h"
#include "platform/window.h"
#include "xtfdt_baseactiveximpl.h"
#include "xtfdt_baseactivexshow.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_paraminfo.h"
#include "xtfdt_valueformat.h"
#include "xtfdt_variant.h"

namespace xt::actx {
// The most a control's text may hold to be read back; a longer text is unreadable.
inline constexpr std::size_t kRowTextChars = 255;
// Attribute numbers for the parameter handler: ParameterKind reads this one, and
// SetParamToDataSetCache writes the cache attribute below it.
inline constexpr DWORD kAttrKind = 1;              // 0 lives in the data set, 1 in the device
inline constexpr DWORD kAttrDeviceCache = 0x200000;  // the value last read from the device
// These two flags count only in a DLGTYPE_MIXED dialog. The first sends a row left by the user to
// the data set, the second makes validation compare the row with the device's value.
inline constexpr DWORD kDisplayFlagDataSet = 0x100;  // a mixed dialog's row that shows the data set
inline constexpr DWORD kDisplayFlagDevice = 0x200;   // a mixed dialog's row that shows the device
inline constexpr int kControlTypeRichEdit = 3;
// The style is tested as a single bit, so BS_CHECKBOX (2) and BS_AUTOCHECKBOX (3) match, while
// BS_PUSHBUTTON (0) and BS_AUTORADIOBUTTON (9, binary 1001) do not.
inline constexpr LONG_PTR kCheckBoxStyle = 0x2;  // a Button with it is a check box

// The one number a row's scan format reads from the text, as the 32 bits it stands for; a
// format that is not one numeric conversion is refused (the scanner says why).
inline HRESULT ScanRowNumber(const char* szText, const char* szFormat, DWORD* pdwNumber) {
    CComVariant vNumber;
    if (!xt::valfmt::ScanNumber(szText, szFormat, &vNumber)) return E_FAIL;
    switch (vNumber.vt) {
        // A negative number keeps its bit pattern: -1 scanned as VT_I4 comes out as 0xFFFFFFFF.
        case VT_I4: *pdwNumber = static_cast<DWORD>(vNumber.lVal); return S_OK;
        case VT_UI4: *pdwNumber = vNumber.ulVal; return S_OK;
        default: return ToUI4(vNumber, pdwNumber);
    }
}

// Hexadecimal bytes as a person types them: groups between the separators " .,:;", a group of an
// odd number of digits standing for the number it spells ("B" is 0B). An empty text is an empty
// array; a character that is no hexadecimal digit is refused with E_INVALIDARG.
inline HRESULT TypedBytes(const std::string& text, VARIANT* pvValue) {
    // The groups are joined into one run of digit pairs before the conversion. "1 2A,B" gives the
    // groups 1, 2A and B, padded to 01, 2A and 0B, so the converter sees "012A0B". A group of
    // three such as "ABC" becomes "0ABC", two bytes.
    std::string digits, group;
    // An empty group adds nothing, since its size is even and there are no digits to append.
    // Several separators in a row, or one at either end, therefore make no extra byte.
    auto flush = [&] {
        if (group.size() % 2) digits += '0';
        digits += group;
        group.clear();
    };
    for (char c : text) {
        // strchr also finds the terminating zero of the separator list, so without the test for 0
        // an embedded zero character would pass as a separator. Here it joins the group like any
        // other character.
        if (c != 0 && std::strchr(" .,:;", c))
            flush();
        else
            group += c;
    }
    // The last group has no separator behind it, so it has to be flushed here or its bytes would
    // be lost.
    flush();
    // The loop does not look at what the characters are; refusing a character that is no
    // hexadecimal digit is left to this conversion.
    return HexBstrToByteArray(pvValue, CComBSTR(digits.c_str()), TRUE);
}

// A double typed with either "." or "," as decimal point: the first point becomes the system's
// separator when that is one character, and the text is read as the system reads numbers.
inline HRESULT TypedDouble(std::string text, VARIANT* pvValue) {
    const std::string separator = xt::DecimalSeparator();
    // A "." is looked for first and a "," only when there is none, and just that one character is
    // replaced. With "," as the system's separator "2.5" becomes "2,5"; with "." the text "2,5"
    // becomes "2.5".
    std::size_t pos = text.find('.');
    if (pos == std::string::npos) pos = text.find(',');
    if (pos != std::string::npos && separator.size() == 1) text[pos] = separator[0];
    CComVariant vText(text.c_str());
    // The locale has to be the system's, because the text now carries the system's separator. Read
    // under a locale with another separator, the point could be refused or taken for digit
    // grouping.
    return ConvertVariantType(pvValue, &vText, VT_R8, GetSystemDefaultLCID(), 0);
}
}  // namespace xt::actx

// ---- the row's control ----

template <class T, const CLSID* pClsid>
HWND CxtFDT_BaseActiveXImpl<T, pClsid>::RowWindow(const CActXParInfo& row) {
    // A window handle already kept in the row wins over the lookup by id. A row with neither gives
    // null, which ReadRowText reports as E_FAIL.
    if (row.m_hWndCtrl) return row.m_hWndCtrl;
    return row.m_nCtrlID ? Self()->DialogItem(row.m_nCtrlID) : nullptr;
}

// Asks the control hosted under the row's id for the interface through which a parameter group is
// read and selected. The result is null when nothing is hosted there or the hosted object lacks
// the interface, so callers test it before use.
template <class T, const CLSID* pClsid>
CComPtr<ParamGroupDisplayInterface> CxtFDT_BaseActiveXImpl<T, pClsid>::RowDisplayControl(const CActXParInfo& row) {
    CComPtr<ParamGroupDisplayInterface> spDisplay;
    CComPtr<IUnknown> spHosted;
    if (SUCCEEDED(Self()->GetHostedControl(row.m_nCtrlID, &spHosted)) && spHosted)
        spHosted->QueryInterface(ParamGroupDisplayInterface::iid, reinterpret_cast<void**>(&spDisplay));
    return spDisplay;
}

// Finds the row a notification belongs to, or -1. The table ends at the row whose name is null, so
// that end row must be present; when several rows share a control id, the first one is taken.
template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::RowOfControl(WORD wId) {
    if (!m_pParInfo) return -1;
    for (int i = 0; m_pParInfo[i].m_szName; ++i)
        if (static_cast<WORD>(m_pParInfo[i].m_nCtrlID) == wId) return i;
    return -1;
}

// The control's text; a text longer than a row holds is unreadable (E_FAIL), never cut.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadRowText(const CActXParInfo& row, std::string* pText) {
    HWND hWnd = RowWindow(row);
    if (!XT_CHECK(hWnd, "hWndCtrl")) return E_FAIL;
    // The length is asked for first because GetWindowTextA cuts a long text to the buffer without
    // an error, and a cut number could still pass as valid. 255 characters are accepted, 256 are
    // refused.
    const int nLength = GetWindowTextLengthA(hWnd);
    if (!XT_CHECK(nLength >= 0 && static_cast<std::size_t>(nLength) <= xt::actx::kRowTextChars,
                  "the text fits the row's buffer"))
        return E_FAIL;
    char szText[xt::actx::kRowTextChars + 1] = {};
    const int nRead = GetWindowTextA(hWnd, szText, sizeof(szText));
    // An empty control reads as zero characters, which gives an empty string and S_OK. Whether an
    // empty text is a value is decided later by the conversion to the parameter's type.
    pText->assign(szText, nRead > 0 ? static_cast<std::size_t>(nRead) : 0);
    return S_OK;
}

// Turns the text into a variant of the type vt. Float, double and byte array have their own ways
// of reading; the other types go through the general conversion from a string.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::TypedRowValue(const CActXParInfo& row, VARTYPE vt, const std::string& text,
                                                         VARIANT* pvValue) {
    switch (vt) {
        case VT_R4: {
            float fValue = 0;
            // A float is read from the control once more, by the row's own format, and the text
            // argument plays no part. The row must therefore have a dialog item under its id, not
            // just a stored window handle.
            const HRESULT hRes = Self()->GetDlgItemFloat(row.m_nCtrlID, row.m_szFormat ? row.m_szFormat : "", &fValue);
            if (FAILED(hRes)) return hRes;
            // The variant is overwritten without being cleared, so it must not own a string or an
            // array. ReadParameterDisplayByIndex passes a fresh CComVariant.
            pvValue->vt = VT_R4;
            pvValue->fltVal = fValue;
            return S_OK;
        }
        case VT_R8: return xt::actx::TypedDouble(text, pvValue);
        case VT_ARRAY | VT_UI1: return xt::actx::TypedBytes(text, pvValue);
        default: {
            CComVariant vText(text.c_str());
            return ConvertVariantType(pvValue, &vText, vt, 0, 0);
        }
    }
}

// Converts an enumeration's number to the type the parameter handler gives for the parameter, so
// that the value can be validated and stored as that type.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::StoreNumberAs(DWORD dwParId, DWORD dwNumber, VARIANT* pvValue) {
    VARTYPE vt = VT_EMPTY;
    HRESULT hRes = Self()->GetParamType(dwParId, &vt);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    CComVariant vNumber(dwNumber, VT_UI4);
    CComVariant vTyped;
    hRes = ConvertVariantType(&vTyped, &vNumber, vt, 0, 0);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    // The caller's variant is cleared only once the conversion has succeeded; on an earlier
    // failure it still holds its old value. Detach then hands over the ownership of the new one.
    VariantClear(pvValue);
    return vTyped.Detach(pvValue);
}

// ---- reading back ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)")) return S_FALSE;
    if (!XT_CHECK(0 != pvValue, "0 != pvValue")) return E_POINTER;
    CActXParInfo& row = m_pParInfo[dwIndex];
    // S_OK here does not mean that a value was read: pvValue is left as it was. ShownValue and
    // ValidateUpdateStatus therefore test m_nCtrlID themselves before they come this way.
    if (row.m_nCtrlID == 0) return S_OK;
    // A group's value comes from the hosted control, which is asked by parameter id, so the text
    // and type handling below does not apply to it.
    if (IsParamGroup(row.m_nCtrlID)) {
        CComPtr<ParamGroupDisplayInterface> spDisplay = RowDisplayControl(row);
        if (!XT_CHECK(spDisplay, "spParamGroupDisplay")) return E_UNEXPECTED;
        // A failed read by the group control is turned into S_FALSE, which callers that test for
        // S_OK treat as nothing readable.
        return SUCCEEDED(spDisplay->ReadValue(row.m_dwParID, pvValue)) ? S_OK : S_FALSE;
    }
    if (row.m_wValueType == VALTYPE_ENUMERATION) return Self()->ReadEnumParameterDisplayByIndex(dwIndex, pvValue);
    if (row.m_wValueType == VALTYPE_BITENUMERATION) return Self()->ReadBitEnumParameterDisplayByIndex(dwIndex, pvValue);

    std::string text;
    // The text is fetched before it is known whether the control is a check box, so the caption of
    // a check box has to fit the row's limit too.
    HRESULT hRes = ReadRowText(row, &text);
    if (FAILED(hRes)) return hRes;
    // From here on the old value is gone: a later failure leaves the caller with an empty variant,
    // not a stale value.
    VariantClear(pvValue);
    if (!m_spParamHandler) return E_FAIL;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(hRes = Self()->GetParamType(row.m_dwParID, &vt))) return hRes;

    HWND hWnd = RowWindow(row);
    if (Self()->GetControlType(hWnd) == xt::actx::kControlTypeButton &&
        (GetWindowLongPtrA(hWnd, GWL_STYLE) & xt::actx::kCheckBoxStyle)) {
        // Only BST_CHECKED counts as true; the indeterminate state of a three-state box reads as
        // unchecked. The boolean is then converted to the parameter's type like other values.
        CComVariant vChecked(SendMessageA(hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED);
        CComVariant vTyped;
        if (FAILED(hRes = ConvertVariantType(&vTyped, &vChecked, vt, 0, 0))) return hRes;
        return vTyped.Detach(pvValue);
    }
    // The conversion works on a local variant, so a half-finished result is released here and
    // never reaches the caller.
    CComVariant vTyped;
    if (FAILED(hRes = TypedRowValue(row, vt, text, &vTyped))) return hRes;
    return vTyped.Detach(pvValue);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadParameterDisplayByID(DWORD dwParId, VARIANT* pvValue) {
    // An id without a row ends as E_INVALIDARG, whereas an index out of range gives S_FALSE in the
    // function called below. Callers that test only FAILED see a difference between the two.
    const int nIndex = GetParamIndex(dwParId);
    if (!XT_CHECK(nIndex != -1, "iIndex != -1")) return E_INVALIDARG;
    return Self()->ReadParameterDisplayByIndex(static_cast<DWORD>(nIndex), pvValue);
}

// What an (bit) enumeration row's control shows, as the number it stands for. A row with a
// display format shows the number itself, whatever its control.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadEnumDisplay(DWORD dwIndex, VARIANT* pvValue, bool bBitEnum) {
    if (!XT_CHECK(0 != pvValue, "0 != pvValue")) return E_POINTER;
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)")) return S_FALSE;
    CActXParInfo& row = m_pParInfo[dwIndex];
    if (!XT_CHECK((bBitEnum ? VALTYPE_BITENUMERATION : VALTYPE_ENUMERATION) == row.m_wValueType,
                  bBitEnum ? "VALTYPE_BITENUMERATION == m_pParInfo[dwParIndex].m_wValueType"
                           : "VALTYPE_ENUMERATION == m_pParInfo[dwParIndex].m_wValueType"))
        return S_FALSE;
    // The enumeration's entries must be there as an array of strings even for a row with a display
    // format, although the format path does not look at them.
    if (!XT_CHECK((VT_ARRAY | VT_BSTR) == row.m_vEnumRange.vt,
                  "(VT_ARRAY | VT_BSTR) == ((&m_pParInfo[dwParIndex].m_vEnumRange)->vt)"))
        return S_FALSE;
    // The start value of 0 matters: BitEnumNumberShown adds bits to it and does not set it itself.
    DWORD dwNumber = 0;
    if (row.m_szFormat && *row.m_szFormat) {
        std::string text;
        if (FAILED(ReadRowText(row, &text)) || FAILED(xt::actx::ScanRowNumber(text.c_str(), row.m_szFormat, &dwNumber)))
            return E_FAIL;
    } else {
        const HRESULT hRes = bBitEnum ? BitEnumNumberShown(row, &dwNumber) : EnumNumberShown(row, &dwNumber);
        // S_FALSE means that the control shows no entry. It is passed on before anything is
        // stored, so pvValue stays as the caller gave it.
        if (hRes != S_OK) return hRes;
    }
    return StoreNumberAs(row.m_dwParID, dwNumber, pvValue);
}

// An enumeration shows one entry: as its text, or as the selected item of a combo box or list.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::EnumNumberShown(CActXParInfo& row, DWORD* pdwNumber) {
    HWND hWnd = RowWindow(row);
    switch (Self()->GetControlType(hWnd)) {
        case xt::actx::kControlTypeStatic:
        case xt::actx::kControlTypeEdit: {
            // The shown text is looked up among the entries and the entry's number is the result,
            // not its position: with 5 = "Open" the text "Open" gives 5. A text that matches no
            // entry gives S_FALSE.
            std::string text;
            if (FAILED(ReadRowText(row, &text))) return S_FALSE;
            DWORD dwPos = 0;
            LONG lValue = 0;
            if (!GetEnumEntryByString(row.m_vEnumRange, CComBSTR(text.c_str()), &dwPos, &lValue)) return S_FALSE;
            *pdwNumber = static_cast<DWORD>(lValue);
            return S_OK;
        }
        case xt::actx::kControlTypeCombo:
        case xt::actx::kControlTypeList: {
            const bool bCombo = Self()->GetControlType(hWnd) == xt::actx::kControlTypeCombo;
            // Without a selection both messages answer -1, which becomes S_FALSE. Otherwise the
            // number is taken from the item's data: a selected third item carrying 7 gives 7, not
            // its position 2. Whoever fills the list must therefore set the item data.
            const LRESULT nSel = SendMessageA(hWnd, bCombo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
            if (nSel < 0) return S_FALSE;
            *pdwNumber = static_cast<DWORD>(
                SendMessageA(hWnd, bCombo ? CB_GETITEMDATA : LB_GETITEMDATA, static_cast<WPARAM>(nSel), 0));
            return S_OK;
        }
        default: XT_CHECK(false, "false"); return S_FALSE;
    }
}

// A bit enumeration shows the entries whose bits are set: as texts within one text, or as the
// selected items of a list.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::BitEnumNumberShown(CActXParInfo& row, DWORD* pdwNumber) {
    HWND hWnd = RowWindow(row);
    switch (Self()->GetControlType(hWnd)) {
        case xt::actx::kControlTypeStatic:
        case xt::actx::kControlTypeEdit: {
            // Each entry text is searched for anywhere in the shown text, so the separator between
            // entries does not matter. With 1 = "Low", 2 = "High" and 4 = "Open", the text "Low,
            // Open" gives 1 | 4 = 5. When no entry is found the number stays 0 and the answer is
            // still S_OK, unlike for a plain enumeration.
            std::string text;
            if (FAILED(ReadRowText(row, &text))) return S_FALSE;
            DWORD dwCount = 0;
            HRESULT hRes = GetEnumerationCount(row.m_vEnumRange, &dwCount);
            if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
            for (DWORD i = 0; i < dwCount; ++i) {
                LONG lValue = 0;
                CComBSTR bsEntry;
                hRes = GetEnumEntry(row.m_vEnumRange, i, &lValue, &bsEntry);
                if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
                const std::string entry = xt::Utf16ToAnsi(bsEntry.m_str ? bsEntry.m_str : u"");
                if (text.find(entry) != std::string::npos) *pdwNumber |= static_cast<DWORD>(lValue);
            }
            return S_OK;
        }
        case xt::actx::kControlTypeList: {
            const LRESULT nCount = SendMessageA(hWnd, LB_GETCOUNT, 0, 0);
            if (nCount < 0) return S_FALSE;
            for (LRESULT i = 0; i < nCount; ++i) {
                // LB_GETSEL answers above zero for a selected item, zero for an unselected one and
                // negative on an error. An error gives up the whole read, so that a partial sum is
                // not taken for the value.
                const LRESULT nSel = SendMessageA(hWnd, LB_GETSEL, static_cast<WPARAM>(i), 0);
                if (nSel < 0) return S_FALSE;
                // Adding gives the same as setting bits as long as the selected entries share
                // none: items carrying 1 and 4 make 5.
                if (nSel > 0)
                    *pdwNumber += static_cast<DWORD>(SendMessageA(hWnd, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
            }
            return S_OK;
        }
        default: XT_CHECK(false, "false"); return S_FALSE;
    }
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue) {
    return ReadEnumDisplay(dwIndex, pvValue, false);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue) {
    return ReadEnumDisplay(dwIndex, pvValue, true);
}

// The shown value and whether the parameter handler takes it as valid; S_OK only when the value
// could be read.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadInRange(DWORD dwIndex, VARIANT* pvValue, bool* pbInRange,
                                                       bool bBitEnum) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)"))
        return E_INVALIDARG;
    if (!XT_CHECK(0 != pbInRange, "0 != pbInRange")) return E_POINTER;
    if (!XT_CHECK(0 != pvValue, bBitEnum ? "0 != pVar" : "0 != pvValue")) return E_POINTER;
    *pbInRange = false;
    // The two-argument reads are the ones called here; the overloads with pbInRange come through
    // this function, so calling those would recurse.
    const HRESULT hRes = bBitEnum ? Self()->ReadBitEnumParameterDisplayByIndex(dwIndex, pvValue)
                                  : Self()->ReadEnumParameterDisplayByIndex(dwIndex, pvValue);
    // Failures and S_FALSE of the read are answered alike, with *pbInRange already false.
    if (hRes != S_OK) return S_FALSE;
    CComPtr<IxtFdtParameterValidation> spValidation;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterValidation::iid, reinterpret_cast<void**>(&spValidation));
    if (!spValidation) return S_FALSE;
    LONG lResult = 0;
    // A validation call that fails counts like an invalid value: the flag stays false and the
    // answer is still S_OK. Callers have to look at the flag, not just at the result.
    if (SUCCEEDED(spValidation->ValidateValue(CComVariant(m_pParInfo[dwIndex].m_dwParID, VT_UI4), *pvValue, &lResult)) &&
        !(lResult & PARSTAT_INVALID))
        *pbInRange = true;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue,
                                                                          bool* pbInRange) {
    return ReadInRange(dwIndex, pvValue, pbInRange, false);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue,
                                                                             bool* pbInRange) {
    return ReadInRange(dwIndex, pvValue, pbInRange, true);
}

// ---- validating ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ParameterKind(DWORD dwParId, DWORD* pdwKind) {
    // A missing handler and a handler without this interface end alike: the pointer stays null and
    // E_POINTER is returned.
    CComPtr<IxtFdtParameterInfo> spParInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return E_POINTER;
    CComVariant vKind;
    HRESULT hRes = spParInfo->GetParameterAttribute(CComVariant(dwParId, VT_UI4), CComVariant(xt::actx::kAttrKind, VT_UI4),
                                                    &vKind);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    hRes = xt::actx::ToUI4(vKind, pdwKind);
    XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)");
    return hRes;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ValidateUpdateStatus(DWORD dwParId, VARIANT_BOOL* pvbValid) {
    if (!XT_CHECK(pvbValid, "pvbValid")) return E_FAIL;
    *pvbValid = VARIANT_FALSE;
    const int nIndex = GetParamIndex(dwParId);
    if (!XT_CHECK(-1 != nIndex, "-1 != nParIndex")) return E_INVALIDARG;
    CActXParInfo& row = m_pParInfo[nIndex];
    // A hidden row is not checked: its status stays untouched and *pvbValid stays VARIANT_FALSE
    // even though the call succeeds.
    if (row.m_dwStatus & PARSTAT_HIDDEN) return S_OK;
    if (!m_spParamHandler) return E_FAIL;

    CComVariant vValue;
    HRESULT hRes = S_OK;
    if (row.m_nCtrlID != 0) {
        // S_FALSE from the read counts as unreadable too, which is why the test is against S_OK
        // and not FAILED. A text that matches no enumeration entry ends here.
        if (Self()->ReadParameterDisplayByID(dwParId, &vValue) != S_OK) {
            // What cannot be read is no valid value: the row says so, the call does not fail.
            Self()->SetParameterStatusByID(dwParId, row.m_dwStatus | PARSTAT_INVALID);
            return S_OK;
        }
    } else if (FAILED(hRes = m_spParamHandler->GetParameterValue(CComVariant(dwParId, VT_UI4), &vValue))) {
        XT_CHECK(false, "(((HRESULT)(hRes)) >= 0)");
        return hRes;
    }

    // Starting out as invalid means that a handler without the validation interface does not let a
    // value through unchecked.
    LONG lResult = PARSTAT_INVALID;
    CComPtr<IxtFdtParameterValidation> spValidation;
    m_spParamHandler->QueryInterface(IxtFdtParameterValidation::iid, reinterpret_cast<void**>(&spValidation));
    if (spValidation) spValidation->ValidateValue(CComVariant(dwParId, VT_UI4), vValue, &lResult);
    DWORD dwStatus = row.m_dwStatus;
    constexpr DWORD kChecked = PARSTAT_MODIFIED | PARSTAT_INVALID;
    // For an editable row the modified and invalid bits come from the validation and the other
    // bits stay. A row that was EDITABLE | INVALID and is answered with MODIFIED becomes EDITABLE
    // | MODIFIED. A row that is not editable keeps its bits at this step.
    if (dwStatus & PARSTAT_EDITABLE) dwStatus = (static_cast<DWORD>(lResult) & kChecked) | (dwStatus & ~kChecked);

    DWORD dwKind = 0;
    // A failure here or in the device comparison returns before the new status is stored, so the
    // row keeps its former status and *pvbValid is VARIANT_FALSE.
    if (FAILED(hRes = ParameterKind(dwParId, &dwKind))) return hRes;
    const bool bDeviceRow = (m_dwDialogType & DLGTYPE_ONLINE) ||
                            ((m_dwDialogType & DLGTYPE_MIXED) && (row.m_dwDisplayFlags & xt::actx::kDisplayFlagDevice));
    if (dwKind == 1 && bDeviceRow) {
        // A device row is changed when it differs from what the device last told.
        CComVariant vCached;
        if (FAILED(hRes = Self()->GetOnlineParamValue(dwParId, &vCached))) return hRes;
        // This overrides the modified bit the validation gave. If the device last told 5 and the
        // user types 6, the row becomes modified; typing 5 again clears the mark, and Apply then
        // passes the row over.
        if (IsVariantEqual(vValue, vCached))
            dwStatus &= ~PARSTAT_MODIFIED;
        else
            dwStatus |= PARSTAT_MODIFIED;
    }
    hRes = Self()->SetParameterStatusByID(dwParId, dwStatus);
    XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)");
    *pvbValid = (dwStatus & PARSTAT_INVALID) ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ValidateRowByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid, WORD wValueType) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)")) return E_INVALIDARG;
    if (!XT_CHECK(pvbValid != 0, "pvbValid != 0")) return E_POINTER;
    *pvbValid = VARIANT_FALSE;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    // The value type serves only as a guard against calling the wrong variant for a row.
    // VALTYPE_DEFAULT passes both tests whatever the row's type, and the validation that follows
    // is the same for all three callers.
    if (wValueType == VALTYPE_ENUMERATION &&
        !XT_CHECK(VALTYPE_ENUMERATION == row.m_wValueType, "VALTYPE_ENUMERATION == m_pParInfo[dwParIndex].m_wValueType"))
        return E_INVALIDARG;
    if (wValueType == VALTYPE_BITENUMERATION &&
        !XT_CHECK(VALTYPE_BITENUMERATION == row.m_wValueType,
                  "VALTYPE_BITENUMERATION == m_pParInfo[dwParIndex].m_wValueType"))
        return E_INVALIDARG;
    return Self()->ValidateUpdateStatus(row.m_dwParID, pvbValid);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ValidateValueByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid) {
    return ValidateRowByIndex(dwIndex, pvbValid, VALTYPE_DEFAULT);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ValidateEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid) {
    return ValidateRowByIndex(dwIndex, pvbValid, VALTYPE_ENUMERATION);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ValidateBitEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid) {
    return ValidateRowByIndex(dwIndex, pvbValid, VALTYPE_BITENUMERATION);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ValidateValueByID(DWORD dwParId, VARIANT_BOOL* pvbValid) {
    return Self()->ValidateUpdateStatus(dwParId, pvbValid);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetDirty(BOOL bDirty) {
    m_bDirty = bDirty;
    return S_OK;
}

// E_FAIL when an invalid row was found and selected: Apply stops there.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SelectInvalidParam() {
    constexpr DWORD kLooked = PARSTAT_EDITABLE | PARSTAT_INVALID | PARSTAT_HIDDEN;
    if (!m_pParInfo) return S_OK;
    for (DWORD i = 0; m_pParInfo[i].m_szName; ++i) {
        CActXParInfo& row = m_pParInfo[i];
        // All three bits are masked but only two are expected, so a hidden row fails the
        // comparison and is passed over, as is a row that cannot be edited. The user is not held
        // up by a value that cannot be corrected.
        if ((row.m_dwStatus & kLooked) != (PARSTAT_EDITABLE | PARSTAT_INVALID)) continue;
        // There is no control to put the focus on, but the invalid value still has to stop Apply.
        if (row.m_nCtrlID == 0) return E_FAIL;
        if (IsParamGroup(row.m_nCtrlID)) {
            CComPtr<ParamGroupDisplayInterface> spDisplay = RowDisplayControl(row);
            if (!XT_CHECK(spDisplay, "spParamGroupDisplay")) return E_UNEXPECTED;
            VARIANT_BOOL vbSelected = VARIANT_FALSE;
            const HRESULT hRes = spDisplay->SelectParameter(1, CComVariant(row.m_dwParID, VT_UI4), &vbSelected);
            // A successful selection is reported as E_FAIL as well, because the result tells the
            // caller about the invalid row and not about the selecting.
            if (SUCCEEDED(hRes) && vbSelected) return E_FAIL;
            XT_CHECK(false, "vbSelected");
            return hRes;
        }
        HWND hWnd = RowWindow(row);
        SetFocus(hWnd);
        // The range 0 to -1 selects the whole text of an edit control, so the next key typed
        // replaces the invalid value.
        SendMessageA(hWnd, EM_SETSEL, 0, -1);
        return E_FAIL;
    }
    return S_OK;
}

// ---- the controls' notifications ----

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnChangeParam(WORD, WORD wId, HWND, BOOL& bHandled) {
    // Filling a control from the program also sends change notifications. Without this test,
    // loading or displaying a value would mark the row and make the dialog dirty although the user
    // did nothing. The message still counts as handled.
    if (m_bLoadingParams || m_bDisplayingValue) return 0;
    const int nIndex = RowOfControl(wId);
    if (nIndex == -1) {
        // The control belongs to no row, so the notification is left for others to handle.
        bHandled = FALSE;
        return 0;
    }
    const CActXParInfo& row = m_pParInfo[nIndex];
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    // The status is tested after the call and through a reference to the row, because the
    // validation has just renewed it. A modified value makes the dialog dirty even when it is
    // invalid.
    if (SUCCEEDED(Self()->ValidateValueByID(row.m_dwParID, &vbValid)) && (row.m_dwStatus & PARSTAT_MODIFIED))
        Self()->SetDirty(TRUE);
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnKillFocusParam(WORD, WORD wId, HWND, BOOL& bHandled) {
    const int nIndex = RowOfControl(wId);
    if (nIndex == -1) {
        bHandled = FALSE;
        return 0;
    }
    // Without this dialog flag, leaving a field stores nothing and the change waits for Apply.
    if (!(m_dwDialogType & DLGTYPE_STORE_ON_KILLFOCUS)) return 0;
    const CActXParInfo& row = m_pParInfo[nIndex];
    CComPtr<IxtFdtParameterInfo> spParInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return static_cast<LRESULT>(E_FAIL);
    DWORD dwKind = 0;
    const HRESULT hRes = ParameterKind(row.m_dwParID, &dwKind);
    if (FAILED(hRes)) return static_cast<LRESULT>(hRes);
    // Only a row that is editable and modified and not invalid goes on. The invalid bit is in the
    // mask but not in the expected value, so an invalid entry stays in its control unsaved.
    if ((row.m_dwStatus & (PARSTAT_EDITABLE | PARSTAT_MODIFIED | PARSTAT_INVALID)) !=
        (PARSTAT_EDITABLE | PARSTAT_MODIFIED))
        return 0;
    // Kind 0 goes to the data set in whatever dialog. Kind 1 goes there in an offline dialog, or
    // in a mixed one when the row is flagged for the data set; otherwise it is written to the
    // device.
    if (dwKind == 0 || (m_dwDialogType & DLGTYPE_OFFLINE) ||
        ((m_dwDialogType & DLGTYPE_MIXED) && (row.m_dwDisplayFlags & xt::actx::kDisplayFlagDataSet)))
        Self()->SetParamToDataSet(row.m_dwParID);
    else
        Self()->WriteParamToDevice(row.m_dwParID);
    return 0;
}

// ---- storing ----

// The value the row of the id shows, as its control holds it: S_OK only when it was read. A row
// without a control shows none (S_FALSE), and neither does a control whose text is no value of
// the row (the read's S_FALSE): an empty value must never stand in for it.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ShownValue(DWORD dwParId, VARIANT* pvValue) {
    const int nIndex = GetParamIndex(dwParId);
    // This has to come before the read, which would answer S_OK with an untouched variant for such
    // a row. An unknown id passes the test and gets its E_INVALIDARG from
    // ReadParameterDisplayByID.
    if (nIndex != -1 && m_pParInfo[nIndex].m_nCtrlID == 0) return S_FALSE;
    return Self()->ReadParameterDisplayByID(dwParId, pvValue);
}

// The shown value of a visible row that both the row and the handler let be edited, read and
// valid: S_OK with the value; S_FALSE when there is nothing to store.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ShownStorableValue(DWORD dwParId, VARIANT* pvValue,
                                                              const char* szHandlerCheck) {
    const int nIndex = GetParamIndex(dwParId);
    if (!XT_CHECK(nIndex != -1, "iIndex != -1")) return E_INVALIDARG;
    const CActXParInfo& row = m_pParInfo[nIndex];
    if (row.m_dwStatus & PARSTAT_HIDDEN) return S_FALSE;
    if (!XT_CHECK(m_spParamHandler, szHandlerCheck)) return E_POINTER;
    DWORD dwHandlerStatus = 0;
    HRESULT hRes = Self()->GetParamStatus(dwParId, &dwHandlerStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    // The three values are combined bit by bit, so the editable bit survives only when both the
    // row and the handler have it set. If either has locked the parameter, nothing is stored.
    if (!(row.m_dwStatus & dwHandlerStatus & PARSTAT_EDITABLE)) return S_FALSE;
    hRes = ShownValue(dwParId, pvValue);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    if (hRes != S_OK) return S_FALSE;  // nothing shown to store
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    // The validation reads the control again and renews the row's status, so trying to store also
    // updates the invalid and modified marks.
    hRes = Self()->ValidateValueByID(dwParId, &vbValid);
    // An invalid value gives S_FALSE, which is not a failure code. Apply therefore compares the
    // result of storing with S_OK, since SUCCEEDED would take this for a stored value.
    if (FAILED(hRes) || !vbValid) return S_FALSE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetParamToDataSet(DWORD dwParId) {
    CComVariant vValue;
    HRESULT hRes = ShownStorableValue(dwParId, &vValue, "m_spParamHandler != 0");
    // S_FALSE is passed on as it is, so the caller can tell that nothing was stored; the handler
    // has not been asked to set anything yet.
    if (hRes != S_OK) return hRes;
    CComPtr<IxtFdtParameterValidation> spValidation;
    m_spParamHandler->QueryInterface(IxtFdtParameterValidation::iid, reinterpret_cast<void**>(&spValidation));
    if (!spValidation) return S_FALSE;
    VARIANT_BOOL vbSet = VARIANT_FALSE;
    hRes = spValidation->SetValidateParameter(CComVariant(dwParId, VT_UI4), vValue, &vbSet);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    DWORD dwStatus = 0;
    // The status is fetched from the handler again after the value was set, so the row takes over
    // what the handler now says, without the modified bit. That bit goes only after the store has
    // succeeded; an earlier return leaves the change pending.
    hRes = Self()->GetParamStatus(dwParId, &dwStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    hRes = Self()->SetParameterStatusByID(dwParId, dwStatus & ~PARSTAT_MODIFIED);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetParamToDataSetCache(DWORD dwParId) {
    CComVariant vValue;
    HRESULT hRes = ShownStorableValue(dwParId, &vValue, "m_spParamHandler != 0");
    if (hRes != S_OK) return hRes;
    CComPtr<IxtFdtParameterInfo> spParInfo;
    m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return S_FALSE;
    // The value goes into the cache attribute alone and not through SetValidateParameter. The
    // modified bit is not cleared here as it is after a store in the data set; the row keeps the
    // status its validation gave.
    hRes = spParInfo->PutParameterAttribute(CComVariant(dwParId, VT_UI4),
                                            CComVariant(xt::actx::kAttrDeviceCache, VT_UI4), vValue);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    return S_OK;
}
