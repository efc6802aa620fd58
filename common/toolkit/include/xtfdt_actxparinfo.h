// One row of a user interface's parameter map, the class's static map and the per-object copy
// the user interface works on, and the kinds of dialog controls the rows are bound to.
//
// A user-interface class writes its map once, as a function-local static array ended by a row
// that keeps every default (built on the first call, thread-safe):
//
//   static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy) {
//       static CActXParInfo s_map[] = {CActXParInfo(1000, "DeviceName", 202, "%s"), CActXParInfo()};
//       return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
//   }
#pragma once

#include <cctype>
#include <cstring>
#include <new>

#include "platform/variant.h"
#include "xtfdt_tracelog.h"

// Status bits of a row (the parameter handler's status word, plus the user interfaces' 0x80).
inline constexpr DWORD PARSTAT_EDITABLE = 0x01;
inline constexpr DWORD PARSTAT_MODIFIED = 0x02;
inline constexpr DWORD PARSTAT_INVALID = 0x04;
inline constexpr DWORD PARSTAT_HIDDEN = 0x08;
inline constexpr DWORD PARSTAT_HELD = 0x80;  // editable, but held disabled with the displays

inline constexpr DWORD kParInfoNoParameter = 0xFFFFFFFF;

class CActXParInfo {
public:
    CActXParInfo() = default;
    // A row as a map states it: id, name, control id and format; status, marker and display
    // flags where the row sets them.
    CActXParInfo(DWORD dwParID, const char* szName, int nCtrlID, const char* szFormat, DWORD dwStatus = 0x71,
                 BOOL bShowMarker = FALSE, DWORD dwDisplayFlags = 0x80000000)
        : m_dwParID(dwParID),
          m_szName(szName),
          m_nCtrlID(nCtrlID),
          m_szFormat(szFormat),
          m_dwStatus(dwStatus),
          m_bShowMarker(bShowMarker),
          m_dwDisplayFlags(dwDisplayFlags) {}
    virtual ~CActXParInfo() {
        if (m_bFreeName) delete[] m_szName;
        VariantClear(&m_vEnumRange);
    }
    CActXParInfo(const CActXParInfo&) = delete;
    CActXParInfo& operator=(const CActXParInfo&) = delete;

    // Takes every member of `row`; a row that owns its name gets a copy of its own. A failed
    // copy of the enumeration leaves this row's enumeration empty and is returned.
    HRESULT Assign(const CActXParInfo& row) {
        if (m_bFreeName) delete[] m_szName;
        m_dwParID = row.m_dwParID;
        m_bFreeName = row.m_bFreeName;
        m_szName = row.m_bFreeName && row.m_szName ? CopyText(row.m_szName) : row.m_szName;
        if (m_bFreeName && row.m_szName && !m_szName) {
            m_bFreeName = FALSE;
            return E_OUTOFMEMORY;
        }
        m_nCtrlID = row.m_nCtrlID;
        m_szFormat = row.m_szFormat;
        m_dwStatus = row.m_dwStatus;
        m_bShowMarker = row.m_bShowMarker;
        m_hWndCtrl = row.m_hWndCtrl;
        m_hWndMarker = row.m_hWndMarker;
        m_dwDisplayFlags = row.m_dwDisplayFlags;
        m_wValueType = row.m_wValueType;
        m_dwStatusMask = row.m_dwStatusMask;
        m_dwUpdateInterval = row.m_dwUpdateInterval;
        m_nUnitCtrlID = row.m_nUnitCtrlID;
        return VariantCopy(&m_vEnumRange, &row.m_vEnumRange);
    }

    // The number of rows before the terminator (the first row without a name).
    static DWORD CountRows(const CActXParInfo* pRows) {
        DWORD dwCount = 0;
        while (pRows[dwCount].m_szName) ++dwCount;
        return dwCount;
    }
    // What a class's GetParamMap answers: the static rows, or a new copy of count + 1 rows whose
    // last one is the terminator (null when the copy fails). *pdwCount (when given) is the count.
    static CActXParInfo* MapResult(CActXParInfo* pStatic, DWORD* pdwCount, BOOL bCopy) {
        const DWORD dwCount = CountRows(pStatic);
        if (pdwCount) *pdwCount = dwCount;
        if (!bCopy) return pStatic;
        auto* pCopy = new (std::nothrow) CActXParInfo[dwCount + 1];
        if (!XT_ASSERT(pCopy)) return nullptr;
        for (DWORD i = 0; i < dwCount; ++i) {
            if (!XT_ASSERT(SUCCEEDED(pCopy[i].Assign(pStatic[i])))) {
                delete[] pCopy;
                return nullptr;
            }
        }
        return pCopy;
    }

    DWORD m_dwParID = kParInfoNoParameter;
    const char* m_szName = nullptr;  // null ends the map
    BOOL m_bFreeName = FALSE;
    int m_nCtrlID = 0;
    const char* m_szFormat = nullptr;
    DWORD m_dwStatus = 0x71;
    BOOL m_bShowMarker = FALSE;
    HWND m_hWndCtrl = nullptr;
    HWND m_hWndMarker = nullptr;
    DWORD m_dwDisplayFlags = 0x80000000;
    WORD m_wValueType = 0;  // VALTYPE_DEFAULT
    VARIANT m_vEnumRange{};
    DWORD m_dwStatusMask = 0xFFFFFFFF;
    DWORD m_dwUpdateInterval = 0;
    int m_nUnitCtrlID = 0;

private:
    static const char* CopyText(const char* text) {
        const std::size_t n = std::strlen(text) + 1;
        char* copy = new (std::nothrow) char[n];
        if (copy) std::memcpy(copy, text, n);
        return copy;
    }
};

// Control types of GetControlType, by window class.
namespace xt::actx {
inline constexpr const char* kControlClasses[] = {
    "Static",        "Edit",           "RichEdit",          "ComboBox",          "ListBox",
    "Button",        "ScrollBar",      "SysListView32",     "SysTreeView32",     "SysAnimate32",
    "SysHeader32",   "SysTabControl32", "SysMonthCal32",    "SysDateTimePick32", "SysIPAddress32",
    "ComboBoxEx32",  "msctls_updown32", "msctls_progress32", "msctls_hotkey32",   "msctls_trackbar32",
};
inline constexpr int kControlTypeStatic = 1;
inline constexpr int kControlTypeEdit = 2;
inline constexpr int kControlTypeCombo = 4;
inline constexpr int kControlTypeList = 5;
inline constexpr int kControlTypeButton = 6;

// The type of a window class name (compared without regard to case), 0 for any other.
inline int ControlTypeOfClass(const char* szClass) {
    for (int i = 0; i < static_cast<int>(sizeof(kControlClasses) / sizeof(kControlClasses[0])); ++i) {
        const char* a = szClass;
        const char* b = kControlClasses[i];
        while (*a && std::tolower(static_cast<unsigned char>(*a)) == std::tolower(static_cast<unsigned char>(*b)))
            ++a, ++b;
        if (*a == 0 && *b == 0) return i + 1;
    }
    return 0;
}
}  // namespace xt::actx
