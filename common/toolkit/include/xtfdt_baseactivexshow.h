// How a user interface shows parameter values in its rows' controls: plain values through the
// row's format, numbers with the system decimal separator, byte arrays as hexadecimal text,
// check boxes, enumerations and bit enumerations as texts or selections, and the unit beside
// the value; and the reading of a typed floating-point number. Formats go through the checked
// formatter (xtfdt_valueformat.h): a format that does not fit its value, or a text that does not
// fit its buffer, leaves the control as it was with a trace line. Included at the end of
// xtfdt_baseactiveximpl.h.
#pragma once

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/ui_locale.h"
#include "xtfdt_baseactivexbinding.h"
#include "xtfdt_baseactiveximpl.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_paraminfo.h"
#include "xtfdt_valueformat.h"
#include "xtfdt_variant.h"

namespace xt::actx {
// Texts of values are built in buffers of this size, the terminating NUL included.
inline constexpr std::size_t kValueTextSize = 256;

// Sets a flag for the life of the scope and gives it back its earlier value after.
class DisplayingValue {
public:
    explicit DisplayingValue(BOOL& flag) : m_flag(flag), m_bBefore(flag) { m_flag = TRUE; }
    ~DisplayingValue() { m_flag = m_bBefore; }
    DisplayingValue(const DisplayingValue&) = delete;
    DisplayingValue& operator=(const DisplayingValue&) = delete;

private:
    BOOL& m_flag;
    BOOL m_bBefore;
};

// The first "." of a formatted number becomes the system's decimal separator when that is one
// character.
inline void UseSystemDecimalSeparator(char* szText) {
    char szSep[4] = {};
    if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL, szSep, sizeof szSep) != 2) return;
    if (char* pPoint = std::strchr(szText, '.')) *pPoint = szSep[0];
}

// A real formatted into the control's text; a refused format or a text that does not fit leaves
// the control as it was (the formatter's trace line says why).
inline HRESULT SetRealText(HWND hWndDlg, int nControlId, const char* szFormat, double dValue) {
    char szText[kValueTextSize];
    if (!xt::valfmt::FormatReal(szText, sizeof szText, szFormat, dValue)) return S_OK;
    UseSystemDecimalSeparator(szText);
    SetDlgItemTextA(hWndDlg, nControlId, szText);
    return S_OK;
}

// A plain value's text by its VARTYPE; false (with a trace line) when it has none to show.
inline bool ValueText(const VARIANT& v, const char* szFormat, std::string* pText) {
    char szText[kValueTextSize];
    bool bDone = false;
    switch (v.vt) {
        case VT_EMPTY: szText[0] = 0, bDone = true; break;
        case VT_I2:
        case VT_BOOL: bDone = xt::valfmt::FormatSigned(szText, sizeof szText, szFormat, v.iVal); break;
        case VT_I4: bDone = xt::valfmt::FormatSigned(szText, sizeof szText, szFormat, v.lVal); break;
        case VT_UI4: bDone = xt::valfmt::FormatUnsigned(szText, sizeof szText, szFormat, v.ulVal); break;
        case VT_I1: bDone = xt::valfmt::FormatSigned(szText, sizeof szText, szFormat, static_cast<signed char>(v.cVal)); break;
        case VT_UI1: bDone = xt::valfmt::FormatUnsigned(szText, sizeof szText, szFormat, v.bVal); break;
        case VT_UI2: bDone = xt::valfmt::FormatUnsigned(szText, sizeof szText, szFormat, v.uiVal); break;
        case VT_BSTR: {
            // Texts are as long as the DTM makes them: the buffer follows the value.
            const std::string value = xt::Utf16ToAnsi(std::u16string_view(v.bstrVal ? v.bstrVal : u""));
            std::string text(value.size() + (szFormat ? std::strlen(szFormat) : 0) + 1024, '\0');
            if (!xt::valfmt::FormatText(text.data(), text.size(), szFormat, value.c_str())) return false;
            text.resize(std::strlen(text.c_str()));
            *pText = std::move(text);
            return true;
        }
        case VT_ARRAY | VT_UI1: {
            CComBSTR bsHex;
            if (!XT_CHECK(SUCCEEDED(VariantArrayToHexBstr(&v, &bsHex.m_str)), "bsHex")) return false;
            const std::u16string_view hex(bsHex.m_str ? bsHex.m_str : u"", bsHex.Length());
            // Three characters a byte ("%02X "): what does not fit the buffer is not shown.
            if (hex.size() / 2 * 3 >= sizeof szText) {
                LogFormat(0, "byte array of %u bytes does not fit its text\r\n", static_cast<unsigned>(hex.size() / 2));
                return false;
            }
            std::string text;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                text += static_cast<char>(hex[i]);
                text += static_cast<char>(hex[i + 1]);
                text += ' ';
            }
            *pText = std::move(text);
            return true;
        }
        default: XT_CHECK(false, "false"); return false;
    }
    if (bDone) *pText = szText;
    return bDone;
}
}  // namespace xt::actx

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::DisplayParameterByIndex(DWORD dwIndex, VARIANT vValue) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)")) return E_INVALIDARG;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    if (row.m_nCtrlID == 0) return S_OK;
    xt::actx::DisplayingValue displaying(m_bDisplayingValue);
    Self()->DisplayUnitByID(row.m_dwParID);
    const bool bNoFormat = !row.m_szFormat || !*row.m_szFormat;
    if (row.m_wValueType == VALTYPE_ENUMERATION && bNoFormat) return Self()->DisplayEnumParameterByIndex(dwIndex, vValue);
    if (row.m_wValueType == VALTYPE_BITENUMERATION && bNoFormat)
        return Self()->DisplayBitEnumParameterByIndex(dwIndex, vValue);
    if (IsParamGroup(row.m_nCtrlID)) {
        CComPtr<ParamGroupDisplayInterface> spDisplay = xt::actx::DisplayControlOf(*Self(), row.m_nCtrlID);
        if (!spDisplay) return E_UNEXPECTED;
        const HRESULT hRes = spDisplay->ShowValue(row.m_dwParID, vValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
        return S_OK;
    }
    HWND hWndDlg = Self()->DialogWindow();
    // The row's window once the dialog was shown; the dialog item before that.
    HWND hWndCtrl = row.m_hWndCtrl ? row.m_hWndCtrl : Self()->DialogItem(row.m_nCtrlID);
    if (hWndCtrl && Self()->GetControlType(hWndCtrl) == xt::actx::kControlTypeButton &&
        (GetWindowLongPtrA(hWndCtrl, GWL_STYLE) & BS_CHECKBOX)) {
        CComVariant vBool;
        if (FAILED(VariantChangeType(&vBool, &vValue, 0, VT_BOOL))) return S_OK;
        SendMessageA(hWndCtrl, BM_SETCHECK, vBool.boolVal != VARIANT_FALSE ? 1 : 0, 0);
        return S_OK;
    }
    if (vValue.vt == VT_R4) return SetDlgItemFloat(row.m_nCtrlID, row.m_szFormat, vValue.fltVal);
    if (vValue.vt == VT_R8) return SetDlgItemDouble(row.m_nCtrlID, row.m_szFormat, vValue.dblVal);
    std::string text;
    if (xt::actx::ValueText(vValue, row.m_szFormat, &text)) SetDlgItemTextA(hWndDlg, row.m_nCtrlID, text.c_str());
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::DisplayParameterByID(DWORD dwParId, VARIANT vValue) {
    for (DWORD i = 0; m_pParInfo && m_pParInfo[i].m_szName; ++i) {
        if (m_pParInfo[i].m_dwParID != dwParId) continue;
        const HRESULT hRes = Self()->DisplayParameterByIndex(i, vValue);
        if (FAILED(hRes)) return hRes;
    }
    return S_OK;
}

// The steps both enumeration forms start with: the row's checks, a display control showing the
// value itself (S_FALSE: nothing more to do), else the control's type, the handler's definition
// and the value as a number of type vtNumber.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::EnumDisplayStart(DWORD dwIndex, VARIANT vValue, VARTYPE vtNumber,
                                                           VARIANT* pvEnum, VARIANT* pvNumber, int* pnType) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)")) return E_INVALIDARG;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    if (!XT_CHECK(row.m_vEnumRange.vt == (VT_ARRAY | VT_BSTR),
                  "((&m_pParInfo[dwParIndex].m_vEnumRange)->vt) == (VT_ARRAY | VT_BSTR)"))
        return E_INVALIDARG;
    if (IsParamGroup(row.m_nCtrlID)) {
        CComPtr<ParamGroupDisplayInterface> spDisplay = xt::actx::DisplayControlOf(*Self(), row.m_nCtrlID);
        if (!spDisplay) return E_UNEXPECTED;
        const HRESULT hRes = spDisplay->ShowValue(row.m_dwParID, vValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
        return S_FALSE;
    }
    *pnType = Self()->GetControlTypeByID(row.m_nCtrlID);
    CComPtr<IxtFdtParameterInfo> spParamInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParamInfo));
    if (!XT_CHECK(spParamInfo, "spParamInfo")) return E_NOINTERFACE;
    HRESULT hRes = xt::actx::ReadAttribute(spParamInfo, row.m_dwParID, eMaskEnumRange, pvEnum);
    if (SUCCEEDED(hRes)) hRes = VariantChangeType(pvNumber, &vValue, 0, vtNumber);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::DisplayEnumParameterByIndex(DWORD dwIndex, VARIANT vValue) {
    xt::actx::DisplayingValue displaying(m_bDisplayingValue);
    CComVariant vEnum, vNumber;
    int nType = 0;
    HRESULT hRes = EnumDisplayStart(dwIndex, vValue, VT_I4, &vEnum, &vNumber, &nType);
    if (hRes != S_OK) return FAILED(hRes) ? hRes : S_OK;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    HWND hWndDlg = Self()->DialogWindow();
    DWORD dwPos = 0;
    CComBSTR bsText;
    switch (nType) {
        case xt::actx::kControlTypeStatic:
        case xt::actx::kControlTypeEdit: {
            DWORD dwCount = 0;
            hRes = GetEnumerationCount(vEnum, &dwCount);
            if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
            const std::string text = GetEnumEntryByValue(vEnum, vNumber.lVal, &dwPos, &bsText)
                                         ? xt::Utf16ToAnsi(bsText.View())
                                         : std::string("<Out of Range>");
            SetDlgItemTextA(hWndDlg, row.m_nCtrlID, text.c_str());
            return S_OK;
        }
        case xt::actx::kControlTypeCombo:
        case xt::actx::kControlTypeList: {
            const bool bCombo = nType == xt::actx::kControlTypeCombo;
            if (SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, bCombo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0) == -1) return S_OK;
            // The items were added in the definition's order: the entry's position is the item.
            const WPARAM nItem = GetEnumEntryByValue(vEnum, vNumber.lVal, &dwPos, &bsText) ? dwPos : static_cast<WPARAM>(-1);
            SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, bCombo ? CB_SETCURSEL : LB_SETCURSEL, nItem, 0);
            return S_OK;
        }
        default: XT_CHECK(false, "false"); return S_OK;
    }
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::DisplayBitEnumParameterByIndex(DWORD dwIndex, VARIANT vValue) {
    xt::actx::DisplayingValue displaying(m_bDisplayingValue);
    CComVariant vEnum, vBits;
    int nType = 0;
    HRESULT hRes = EnumDisplayStart(dwIndex, vValue, VT_UI4, &vEnum, &vBits, &nType);
    if (hRes != S_OK) return FAILED(hRes) ? hRes : S_OK;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    const DWORD dwBits = vBits.ulVal;
    HWND hWndDlg = Self()->DialogWindow();
    switch (nType) {
        case xt::actx::kControlTypeStatic:
        case xt::actx::kControlTypeEdit: {
            DWORD dwCount = 0;
            hRes = GetEnumerationCount(vEnum, &dwCount);
            if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return S_OK;
            std::string text;
            for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
                LONG lEntry = 0;
                CComBSTR bsText;
                hRes = GetEnumEntry(vEnum, dwPos, &lEntry, &bsText);
                if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return S_OK;
                const DWORD dwEntry = static_cast<DWORD>(lEntry);
                if (dwEntry == 0 || (dwEntry & dwBits) != dwEntry) continue;
                if (!text.empty()) text += " | ";
                text += xt::Utf16ToAnsi(bsText.View());
            }
            SetDlgItemTextA(hWndDlg, row.m_nCtrlID, text.c_str());
            return S_OK;
        }
        case xt::actx::kControlTypeList: {
            const LRESULT nCount = SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, LB_GETCOUNT, 0, 0);
            if (nCount == -1) return S_OK;
            SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, LB_SETSEL, FALSE, -1);
            for (LRESULT i = 0; i < nCount; ++i) {
                const DWORD dwData =
                    static_cast<DWORD>(SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
                if (dwData != 0 && (dwData & dwBits) == dwData)
                    SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, LB_SETSEL, TRUE, i);
            }
            return S_OK;
        }
        default: XT_CHECK(false, "false"); return S_OK;
    }
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetDlgItemFloat(int nControlId, const char* szFormat, float fValue) {
    return xt::actx::SetRealText(Self()->DialogWindow(), nControlId, szFormat, fValue);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetDlgItemDouble(int nControlId, const char* szFormat, double dValue) {
    return xt::actx::SetRealText(Self()->DialogWindow(), nControlId, szFormat, dValue);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetDlgItemFloat(int nControlId, const char* szFormat, float* pfValue) {
    HWND hWndItem = Self()->DialogItem(nControlId);
    // A text longer than a value's buffer is no number the user meant: it is not cut to fit.
    if (hWndItem && GetWindowTextLengthA(hWndItem) >= static_cast<int>(xt::actx::kValueTextSize)) {
        LogFormat(0, "text of control %d too long for a number\r\n", nControlId);
        return E_FAIL;
    }
    char szText[xt::actx::kValueTextSize] = {};
    GetDlgItemTextA(Self()->DialogWindow(), nControlId, szText, sizeof szText);
    return TextToFloat(szText, szFormat, pfValue);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::TextToFloat(const char* szText, const char* szFormat, float* pfValue) {
    if (!XT_CHECK(0 != szText, "0 != szText")) return E_INVALIDARG;
    if (!XT_CHECK(0 != szFormat, "0 != szFormat")) return E_INVALIDARG;
    if (!XT_CHECK(0 != pfValue, "0 != fVal")) return E_INVALIDARG;
    // The text is worked on in a copy of its own, never longer than a value's buffer holds.
    std::string text(szText);
    if (const std::size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
    // A bare exponent ("e5") stands for 1e5.
    const std::size_t e = text.find_first_of("eE");
    const std::size_t d = text.find_first_of("0123456789");
    if (e != std::string::npos && d != std::string::npos && d == e + 1 && (e == 0 || text[e - 1] == ' '))
        text.insert(e, 1, '1');
    if (text.size() >= xt::actx::kValueTextSize) {
        LogFormat(0, "text of %u characters too long for a number\r\n", static_cast<unsigned>(text.size()));
        return E_FAIL;
    }
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text.rfind("1.#INF", 0) == 0) {
        *pfValue = std::numeric_limits<float>::infinity();
        return S_OK;
    }
    if (text.rfind("-1.#INF", 0) == 0) {
        *pfValue = -std::numeric_limits<float>::infinity();
        return S_OK;
    }
    double dValue = 0;
    if (!xt::valfmt::ScanReal(text.c_str(), &dValue)) return E_FAIL;
    if (std::fabs(dValue) > FLT_MAX) return E_FAIL;  // beyond what a float holds
    // The value as the format shows it.
    char szShown[xt::actx::kValueTextSize];
    if (!xt::valfmt::FormatReal(szShown, sizeof szShown, szFormat, static_cast<float>(dValue)) ||
        !xt::valfmt::ScanReal(szShown, &dValue))
        return E_FAIL;
    if (std::fabs(dValue) > FLT_MAX) return E_FAIL;
    *pfValue = static_cast<float>(dValue);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::DisplayUnitByID(DWORD dwParId) {
    CComBSTR bsUnit;
    const HRESULT hRes = Self()->GetUnitString(dwParId, &bsUnit.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    const int nIndex = GetParamIndex(dwParId);
    if (!XT_CHECK(-1 != nIndex, "-1 != nIndex")) return E_INVALIDARG;
    const CActXParInfo& row = m_pParInfo[nIndex];
    if (row.m_nUnitCtrlID != 0 && bsUnit.m_str)
        SetDlgItemTextA(Self()->DialogWindow(), row.m_nUnitCtrlID, xt::Utf16ToAnsi(bsUnit.View()).c_str());
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetUnitString(DWORD dwParId, BSTR* pbsUnit) {
    if (!XT_CHECK(0 != pbsUnit, "0 != pbsUnitString")) return E_INVALIDARG;
    *pbsUnit = nullptr;
    CComPtr<IxtFdtParameterInfo> spParamInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParamInfo));
    if (!XT_CHECK(spParamInfo, "spParamInfo")) return E_NOINTERFACE;
    CComVariant vUnit;
    HRESULT hRes = xt::actx::ReadAttribute(spParamInfo, dwParId, eMaskUnit, &vUnit);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    switch (vUnit.vt) {
        case VT_EMPTY: return S_FALSE;
        case VT_BSTR: *pbsUnit = SysAllocStringLen(vUnit.bstrVal, SysStringLen(vUnit.bstrVal)); return S_OK;
        case VT_UI4: break;
        default: XT_CHECK(false, "false"); return S_OK;
    }
    // The unit is the value of another parameter, as this row shows values.
    const int nIndex = GetParamIndex(dwParId);
    if (!XT_CHECK(-1 != nIndex, "-1 != nIndex")) return E_INVALIDARG;
    const DWORD dwUnitId = vUnit.ulVal;
    const bool bOnlineRow = (m_dwDialogType & DLGTYPE_ONLINE) ||
                            ((m_dwDialogType & DLGTYPE_MIXED) && (m_pParInfo[nIndex].m_dwDisplayFlags & 0x200));
    CComVariant vValue, vText, vType;
    hRes = bOnlineRow ? xt::actx::ReadAttribute(spParamInfo, dwUnitId, eMaskValueCache, &vValue)
                      : m_spParamHandler->GetParameterValue(CComVariant(dwUnitId, VT_UI4), &vValue);
    if (SUCCEEDED(hRes)) hRes = ConvertVariantType(&vText, &vValue, VT_BSTR, 0, 0);
    if (SUCCEEDED(hRes)) hRes = xt::actx::ReadAttribute(spParamInfo, dwUnitId, eMaskValueType, &vType);
    if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vType, &vType, 0, VT_UI2);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    if (vType.uiVal == VALTYPE_ENUMERATION) {
        CComVariant vEnum, vNumber;
        hRes = xt::actx::ReadAttribute(spParamInfo, dwUnitId, eMaskEnumRange, &vEnum);
        if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vNumber, &vValue, 0, VT_I4);
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
        DWORD dwPos = 0;
        CComBSTR bsEntry;
        if (GetEnumEntryByValue(vEnum, vNumber.lVal, &dwPos, &bsEntry)) {
            *pbsUnit = bsEntry.Detach();
            return S_OK;
        }
    }
    *pbsUnit = SysAllocStringLen(vText.bstrVal, SysStringLen(vText.bstrVal));
    return S_OK;
}
