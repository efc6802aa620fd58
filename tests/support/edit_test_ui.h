// A user-interface class of the tests' own whose dialog holds one control of each kind a row can
// be bound to, on a map of the test module DTM's parameters (rows 0 to 2) and of parameters a
// handler double adds (the rest). It fills a row with the data-set value and the handler's status
// alone, keeping the value types and enumerations its map sets (the handler double tells no
// enumerations); it records whether Apply was enabled and the texts for its output hook.
#pragma once

#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "variant_text.h"
#include "xtfdt_idtmactiveximplex.h"
#include "xtfdt_paraminfo.h"
#include "xtfdt_variant.h"

namespace xt::test {

inline constexpr CLSID CLSID_EditTestUi = MakeGuid("9A6F2C14-3B8E-4D71-A5C0-E1F27B9D4C36");

struct IEditTestUi : IDispatch {
    static constexpr IID iid = MakeGuid("2E7D4B90-6A15-4C83-9F2E-B0C1D8A7E645");

protected:
    ~IEditTestUi() = default;
};

// Rows, controls and parameters of the map, in map order.
enum EditRow : DWORD {
    kRowScanAddress,  // 1035 of the test module DTM: VT_UI1 0..63, editable
    kRowTag,          // 1: VT_BSTR, editable
    kRowScanStart,    // 980: not editable
    kRowFloat,        // the handler double's from here on
    kRowBytes,
    kRowEnumCombo,    // enumeration 1 Low, 2 Mid, 4 High in a combo box
    kRowBitList,      // bit enumeration in a multiple-selection list box
    kRowBitEdit,      // bit enumeration as text
    kRowEnumEdit,     // enumeration as text
    kRowCheck,        // a check box
    kRowDropDown,     // a drop-down combo box with its own edit
    kRowEnumScan,     // an enumeration read with the row's scan format
    kRowCount
};
inline constexpr DWORD kParScanAddress = 1035, kParTag = 1, kParScanStart = 980;
inline constexpr DWORD kFirstFakePar = 2001;
inline constexpr int kFirstControl = 400;
inline constexpr int kUnitControl = 450;
inline constexpr DWORD ParOfRow(DWORD row) {
    return row == kRowScanAddress ? kParScanAddress : row == kRowTag ? kParTag : row == kRowScanStart ? kParScanStart
                                                                                                     : kFirstFakePar + row;
}
inline constexpr int ControlOfRow(DWORD row) { return kFirstControl + static_cast<int>(row); }

class CEditTestUi;
using EditTestUiChain = CxtFDT_IDtmActiveXImplEx<CEditTestUi, &CLSID_EditTestUi>;

class CEditTestUi : public xt::ComClass<xt::Dual<IEditTestUi>, xt::DispatchVia<IEditTestUi>, xt::Chain<EditTestUiChain>> {
public:
    // The scan format of the scanned enumeration row the next objects take.
    static const char*& ScanFormat() {
        static const char* format = "%u";
        return format;
    }

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy) {
        static CActXParInfo s_rows[] = {
            CActXParInfo(ParOfRow(kRowScanAddress), "ScanAddress", ControlOfRow(kRowScanAddress), "%u"),
            CActXParInfo(ParOfRow(kRowTag), "Tag", ControlOfRow(kRowTag), "%s"),
            CActXParInfo(ParOfRow(kRowScanStart), "ScanStart", ControlOfRow(kRowScanStart), "%d"),
            CActXParInfo(ParOfRow(kRowFloat), "Float", ControlOfRow(kRowFloat), "%.2f"),
            CActXParInfo(ParOfRow(kRowBytes), "Bytes", ControlOfRow(kRowBytes), ""),
            CActXParInfo(ParOfRow(kRowEnumCombo), "EnumCombo", ControlOfRow(kRowEnumCombo), ""),
            CActXParInfo(ParOfRow(kRowBitList), "BitList", ControlOfRow(kRowBitList), ""),
            CActXParInfo(ParOfRow(kRowBitEdit), "BitEdit", ControlOfRow(kRowBitEdit), ""),
            CActXParInfo(ParOfRow(kRowEnumEdit), "EnumEdit", ControlOfRow(kRowEnumEdit), ""),
            CActXParInfo(ParOfRow(kRowCheck), "Check", ControlOfRow(kRowCheck), ""),
            CActXParInfo(ParOfRow(kRowDropDown), "DropDown", ControlOfRow(kRowDropDown), ""),
            CActXParInfo(ParOfRow(kRowEnumScan), "EnumScan", ControlOfRow(kRowEnumScan), "%u"),
            CActXParInfo()};
        static const bool s_typed = [] {
            s_rows[kRowScanAddress].m_nUnitCtrlID = kUnitControl;
            for (DWORD row : {kRowEnumCombo, kRowEnumEdit, kRowEnumScan, kRowDropDown})
                s_rows[row].m_wValueType = VALTYPE_ENUMERATION;
            for (DWORD row : {kRowBitList, kRowBitEdit}) s_rows[row].m_wValueType = VALTYPE_BITENUMERATION;
            for (DWORD row : {kRowEnumCombo, kRowBitList, kRowBitEdit, kRowEnumEdit, kRowDropDown, kRowEnumScan})
                Entries(&s_rows[row].m_vEnumRange);
            return true;
        }();
        (void)s_typed;
        s_rows[kRowEnumScan].m_szFormat = ScanFormat();
        return CActXParInfo::MapResult(s_rows, pdwCount, bCopy);
    }
    // "1;Low", "2;Mid", "4;High"
    static void Entries(VARIANT* pv) {
        const char16_t* texts[] = {u"1;Low", u"2;Mid", u"4;High"};
        SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
        for (LONG i = 0; i < 3; ++i) {
            BSTR text = SysAllocString(texts[i]);
            SafeArrayPutElement(psa, &i, text);
            SysFreeString(text);
        }
        pv->vt = VT_ARRAY | VT_BSTR;
        pv->parray = psa;
    }
    static const char* const* XMLSchemaList() {
        static const char* const kSchemas[] = {"FDTDataTypesSchema.xml",   "FDTApplicationIdSchema.xml",
                                               "DTMFunctionsSchema.xml",   "DTMFunctionCallSchema.xml",
                                               "FDTOperationPhaseSchema.xml", ""};
        return kSchemas;
    }
    static const xt::ui::DialogTemplate* GetDialogTemplate() {
        constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE | WS_BORDER;
        static const xt::ui::DialogItem kItems[] = {
            {ControlOfRow(kRowScanAddress), "Edit", "", kEdit, 0, 10, 10, 60, 12},
            {ControlOfRow(kRowTag), "Edit", "", kEdit, 0, 10, 24, 60, 12},
            {ControlOfRow(kRowScanStart), "Edit", "", kEdit, 0, 10, 38, 60, 12},
            {ControlOfRow(kRowFloat), "Edit", "", kEdit, 0, 10, 52, 60, 12},
            {ControlOfRow(kRowBytes), "Edit", "", kEdit, 0, 10, 66, 60, 12},
            {ControlOfRow(kRowEnumCombo), "ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0, 80, 10, 60, 40},
            {ControlOfRow(kRowBitList), "ListBox", "", LBS_MULTIPLESEL | WS_TABSTOP | WS_VISIBLE, 0, 80, 24, 60, 30},
            {ControlOfRow(kRowBitEdit), "Edit", "", kEdit, 0, 80, 56, 60, 12},
            {ControlOfRow(kRowEnumEdit), "Edit", "", kEdit, 0, 80, 70, 60, 12},
            {ControlOfRow(kRowCheck), "Button", "Check", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0, 150, 10, 40, 12},
            {ControlOfRow(kRowDropDown), "ComboBox", "", CBS_DROPDOWN | WS_TABSTOP | WS_VISIBLE, 0, 150, 24, 40, 40},
            {ControlOfRow(kRowEnumScan), "Edit", "", kEdit, 0, 150, 56, 40, 12},
            {kUnitControl, "Static", "units", WS_VISIBLE, 0, 72, 10, 6, 12}};
        static const xt::ui::DialogTemplate kDialog{DS_CONTROL | WS_CHILD, 0, 200, 100, "MS Shell Dlg", 8, "", kItems};
        return &kDialog;
    }

    // ---- what a test reads ----
    bool applyEnabled = false;
    std::vector<std::string> outputs;

    HRESULT EnableApplyButton(BOOL bEnable) override {
        applyEnabled = bEnable != FALSE;
        return S_OK;
    }
    HRESULT SetOutputString(BSTR bsText) override {
        outputs.push_back(Utf8(bsText));
        return S_OK;
    }

    // ---- the filling of a row: the map's types stay ----
    HRESULT InitDisplayFromDataSet(DWORD dwIndex) override {
        CComVariant vValue;
        const DWORD dwParId = m_pParInfo[dwIndex].m_dwParID;
        HRESULT hRes = GetParamValue(dwParId, &vValue);
        if (FAILED(hRes)) return hRes;
        if (FAILED(hRes = DisplayParameterByIndex(dwIndex, vValue))) return hRes;
        DWORD dwStatus = 0;
        if (FAILED(hRes = GetParamStatus(dwParId, &dwStatus))) return hRes;
        return SetParameterStatusByIndex(dwIndex, dwStatus & ~PARSTAT_MODIFIED);
    }
};

using EditTestUi = xt::ComObject<CEditTestUi>;

}  // namespace xt::test
