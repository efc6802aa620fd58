// A user interface's rows tied to their controls and the values they show, on a parameter
// handler of the tests' own: display controls of the tests' own bound and given the language,
// combo and list boxes filled from enumerations, the first filling of a row from the data set or
// the device, and values, enumerations, bit enumerations, units and typed numbers as the
// controls show them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "param_device_owner.h"
#include "param_test_owner.h"
#include "platform/safearray.h"
#include "platform/ui_locale.h"
#include "platform/ui_test.h"
#include "text_array.h"
#include "xtfdt_idtmactiveximplex.h"

namespace xt::test {
namespace {

inline constexpr CLSID CLSID_ShowUi = MakeGuid("2C6E1A57-93D4-4B0E-8F3A-61D5B7C920E4");
struct IShowUi : IDispatch {
    static constexpr IID iid = MakeGuid("8A14F3D2-5E67-4C09-B1A8-3F2D6C7E9B05");

protected:
    ~IShowUi() = default;
};

// The parameters of the handler.
constexpr DWORD kCount = 10;    // VT_UI4 7, unit "mA"
constexpr DWORD kLevel = 11;    // VT_R4 1.5
constexpr DWORD kRatio = 12;    // VT_R8 0.25
constexpr DWORD kBytes = 13;    // bytes 01 AB
constexpr DWORD kMode = 14;     // enumeration 1 Off, 2 On, 5 Auto; value 5
constexpr DWORD kFlags = 15;    // bit enumeration 0 None, 1 Low, 2 Mid, 4 High; value 5
constexpr DWORD kUnitSel = 16;  // enumeration 0 mA, 1 V; value 1
constexpr DWORD kScaled = 17;   // VT_UI4 whose unit is the value of kUnitSel
constexpr DWORD kEnabled = 18;  // VT_BOOL true
constexpr DWORD kDevice = 19;   // device parameter VT_UI4, data-set value 3

// Controls of the dialog.
constexpr int kCountEdit = 300, kCountUnit = 301, kLevelEdit = 302, kRatioEdit = 303, kBytesEdit = 304,
              kModeCombo = 305, kModeEdit = 306, kFlagsList = 307, kFlagsEdit = 308, kEnabledCheck = 309,
              kDeviceEdit = 310, kScaledEdit = 311, kScaledUnit = 312;
// Dialog items hosting display controls of the test's own.
constexpr int kDisplayA = 400, kDisplayB = 401, kDisplayC = 402;

enum class ShowMap { kControls, kDisplays, kUncopyable };

// A display control: records what the user interface calls, in order, and refuses the attach
// when told to.
class DisplayDouble : public xt::ComClass<xt::Dual<ParamGroupDisplayInterface>, xt::Dual<IxtFdtTranslationEvent>> {
public:
    HRESULT AttachParameterHandler(IxtFdtParameterHandler4* pHandler, VARIANT_BOOL* pvb) override {
        calls.push_back(pHandler ? "attach" : "attach null");
        *pvb = refuseAttach ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT AddParameter(DWORD dwParId, BSTR bsName, BSTR bsFormat, VARIANT_BOOL* pvb) override {
        calls.push_back("add " + std::to_string(dwParId) + " " + Utf8(bsName) + " " + Utf8(bsFormat));
        *pvb = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT RemoveParameter(DWORD) override { return E_NOTIMPL; }
    HRESULT RemoveAllParameters() override { return E_NOTIMPL; }
    HRESULT ShowValue(DWORD dwParId, VARIANT vValue) override {
        calls.push_back("show " + std::to_string(dwParId) + " " + Describe(vValue));
        return S_OK;
    }
    HRESULT ShowStatus(DWORD, DWORD) override { return S_OK; }
    HRESULT ReadValue(DWORD, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetOwner(LONG lControlId, IUnknown* pOwner, VARIANT_BOOL* pvb) override {
        calls.push_back("owner " + std::to_string(lControlId) + (pOwner ? "" : " null"));
        *pvb = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT SelectParameter(LONG, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetSelection(VARIANT*) override { return E_NOTIMPL; }
    HRESULT ReleaseResources(VARIANT_BOOL* pvb) override {
        *pvb = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT OnLanguageChanged(DWORD lcid) override {
        calls.push_back("language " + std::to_string(lcid));
        return S_OK;
    }

    std::vector<std::string> calls;
    bool refuseAttach = false;
};

class CShowUi;
using ShowUiChain = CxtFDT_IDtmActiveXImplEx<CShowUi, &CLSID_ShowUi>;

class CShowUi : public xt::ComClass<xt::Dual<IShowUi>, xt::DispatchVia<IShowUi>, xt::Chain<ShowUiChain>> {
public:
    static ShowMap& NextMap() {
        static ShowMap map = ShowMap::kControls;
        return map;
    }
    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy) {
        static CActXParInfo s_controls[] = {
            CActXParInfo(kCount, "Count", kCountEdit, "%u"),      CActXParInfo(kLevel, "Level", kLevelEdit, "%.2f"),
            CActXParInfo(kRatio, "Ratio", kRatioEdit, "%.2f"),    CActXParInfo(kBytes, "Bytes", kBytesEdit, ""),
            CActXParInfo(kMode, "Mode", kModeCombo, ""),          CActXParInfo(kMode, "Mode", kModeEdit, ""),
            CActXParInfo(kFlags, "Flags", kFlagsList, ""),        CActXParInfo(kFlags, "Flags", kFlagsEdit, ""),
            CActXParInfo(kEnabled, "Enabled", kEnabledCheck, "%d"), CActXParInfo(kDevice, "Device", kDeviceEdit, "%u"),
            CActXParInfo(kScaled, "Scaled", kScaledEdit, "%u"),   CActXParInfo()};
        static const bool s_units = [] {
            s_controls[0].m_nUnitCtrlID = kCountUnit;
            s_controls[10].m_nUnitCtrlID = kScaledUnit;
            return true;
        }();
        (void)s_units;
        static CActXParInfo s_displays[] = {
            CActXParInfo(kCount, "Count", kDisplayA, "%u"), CActXParInfo(kLevel, "Level", kDisplayA, "%.2f"),
            CActXParInfo(kRatio, "Ratio", kDisplayB, "%.2f"), CActXParInfo(kDevice, "Device", kDisplayC, "%u"),
            CActXParInfo()};
        // A row whose enumeration cannot be copied: no object can have its map.
        static CActXParInfo s_uncopyable[] = {CActXParInfo(kMode, "Mode", kModeCombo, ""), CActXParInfo()};
        s_uncopyable[0].m_vEnumRange.vt = 0x0FFF;
        switch (NextMap()) {
            case ShowMap::kControls: return CActXParInfo::MapResult(s_controls, pdwCount, bCopy);
            case ShowMap::kDisplays: return CActXParInfo::MapResult(s_displays, pdwCount, bCopy);
            default: return CActXParInfo::MapResult(s_uncopyable, pdwCount, bCopy);
        }
    }
    static const char* const* XMLSchemaList() {
        static const char* const kSchemas[] = {""};
        return kSchemas;
    }
    static const xt::ui::DialogTemplate* GetDialogTemplate() {
        static const xt::ui::DialogItem kItems[] = {
            {kCountEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 5, 5, 60, 12},
            {kCountUnit, "Static", "", WS_VISIBLE, 0, 70, 5, 30, 12},
            {kLevelEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 5, 20, 60, 12},
            {kRatioEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 5, 35, 60, 12},
            {kBytesEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 5, 50, 60, 12},
            {kModeCombo, "ComboBox", "", CBS_DROPDOWNLIST | WS_VISIBLE, 0, 5, 65, 60, 60},
            {kModeEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 70, 65, 60, 12},
            {kFlagsList, "ListBox", "", LBS_MULTIPLESEL | WS_VISIBLE, 0, 5, 80, 60, 40},
            {kFlagsEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 70, 80, 60, 12},
            {kEnabledCheck, "Button", "Enabled", BS_AUTOCHECKBOX | WS_VISIBLE, 0, 5, 125, 60, 12},
            {kDeviceEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 70, 125, 60, 12},
            {kScaledEdit, "Edit", "", ES_AUTOHSCROLL | WS_VISIBLE, 0, 5, 140, 60, 12},
            {kScaledUnit, "Static", "", WS_VISIBLE, 0, 70, 140, 30, 12}};
        static const xt::ui::DialogTemplate kDialog{DS_CONTROL | WS_CHILD, 0, 200, 160, "MS Shell Dlg", 8, "", kItems};
        return &kDialog;
    }

    // The display controls the dialog items host.
    std::map<int, CComPtr<IUnknown>> displays;
    HRESULT GetHostedControl(int nControlId, IUnknown** ppUnk) {
        *ppUnk = nullptr;
        const auto it = displays.find(nControlId);
        if (it == displays.end()) return E_FAIL;
        return it->second.CopyTo(ppUnk);
    }

    // ---- the status the rows' filling takes and applies, answered and recorded here ----
    HRESULT GetParamStatus(DWORD, DWORD* pdwStatus) override {
        *pdwStatus = PARSTAT_EDITABLE | PARSTAT_MODIFIED;
        return S_OK;
    }
    // The first status each parameter gets: the one its filling applies.
    HRESULT SetParameterStatusByID(DWORD dwParId, DWORD dwStatus) override {
        statuses.emplace(dwParId, dwStatus);
        return S_OK;
    }
    std::map<DWORD, DWORD> statuses;
};
using ShowUi = xt::ComObject<CShowUi>;

CComVariant Bytes(std::vector<BYTE> bytes) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    for (LONG i = 0; i < static_cast<LONG>(bytes.size()); ++i) SafeArrayPutElement(psa, &i, &bytes[i]);
    CComVariant v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = psa;
    return v;
}

class UiShowValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.Attach(TestParamOwner::Create().Detach());
        Add(kCount, VT_UI4, CComVariant(7u, VT_UI4), u"mA");
        Add(kLevel, VT_R4, CComVariant(1.5f));
        Add(kRatio, VT_R8, CComVariant(0.25));
        Add(kBytes, VT_ARRAY | VT_UI1, Bytes({0x01, 0xAB}));
        Add(kMode, VT_UI4, CComVariant(5u, VT_UI4), {}, VALTYPE_ENUMERATION, TextArray({u"1;Off", u"2;On", u"5;Auto"}));
        Add(kFlags, VT_UI4, CComVariant(5u, VT_UI4), {}, VALTYPE_BITENUMERATION,
            TextArray({u"0;None", u"1;Low", u"2;Mid", u"4;High"}));
        Add(kUnitSel, VT_UI4, CComVariant(1u, VT_UI4), {}, VALTYPE_ENUMERATION, TextArray({u"0;mA", u"1;V"}));
        Add(kScaled, VT_UI4, CComVariant(9u, VT_UI4), CComVariant(kUnitSel, VT_UI4));
        Add(kEnabled, VT_BOOL, CComVariant(true));
        Add(kDevice, VT_UI4, CComVariant(3u, VT_UI4), {}, VALTYPE_DEFAULT, {}, PARMODE_DEVICE);
        parent_ = xt::CreateWindowWithProc(&DefWindowProcA);
    }
    void TearDown() override {
        if (ui_) {
            VARIANT_BOOL released = VARIANT_FALSE;
            ui_->ActiveX_Release(&released);
            ui_.Release();
        }
        DestroyWindow(parent_);
        CShowUi::NextMap() = ShowMap::kControls;
        xt::SetDecimalSeparator(".");
    }
    void Add(DWORD id, VARTYPE vt, CComVariant value, CComVariant unit = {}, WORD valueType = VALTYPE_DEFAULT,
             CComVariant enumDef = {}, DWORD mode = PARMODE_DTM) {
        ParInfo p = TestRecord(id, vt, value, PS_DEFAULT, TRUE, mode, "P");
        p.m_wValueType = valueType;
        p.m_vEnumRange = enumDef;
        p.m_vUnit = unit;
        ASSERT_EQ(S_OK, owner_->Collection().AddParam(p)) << id;
    }
    // A user interface of the map with its dialog, given display controls where asked, then
    // initialised on the handler (which binds and fills every row).
    ShowUi& Open(ShowMap map, DWORD dialogType = DLGTYPE_OFFLINE, std::map<int, DisplayDouble*> hosted = {},
                 IUnknown* handler = nullptr) {
        CShowUi::NextMap() = map;
        ShowUi* ui = nullptr;
        EXPECT_EQ(S_OK, ShowUi::CreateInstance(&ui));
        ui_.Attach(ui);
        ui->m_dwDialogType = dialogType;
        for (auto& [id, display] : hosted) ui->displays[id] = static_cast<ParamGroupDisplayInterface*>(display);
        const RECT rect{0, 0, 400, 320};
        EXPECT_EQ(S_OK, ui->Activate(nullptr, parent_, &rect));
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(S_OK, ui->ActiveX_Initialize(handler ? handler : owner_->InnerUnknown(), &ok));
        return *ui;
    }
    std::string Text(int id) { return xt::ui::ReadText(ui_->DialogItem(id)); }

    CComPtr<xt::ComObject<TestParamOwner>> owner_;
    CComPtr<ShowUi> ui_;
    HWND parent_ = nullptr;
};

CComPtr<xt::ComObject<DisplayDouble>> MakeDisplay() {
    CComPtr<xt::ComObject<DisplayDouble>> display;
    xt::ComObject<DisplayDouble>::CreateInstance(&display.p);
    return display;
}

// Opening fills every row from the data set: values through their formats, the unit beside the
// value, enumerations as texts and selections, bit enumerations joined and selected, the check
// box checked; an offline dialog clears the modified bit of the status it applies.
TEST_F(UiShowValuesTest, OpeningShowsEveryRowFromTheDataSet) {
    ShowUi& ui = Open(ShowMap::kControls);
    EXPECT_EQ("7", Text(kCountEdit));
    EXPECT_EQ("mA", Text(kCountUnit));
    EXPECT_EQ("1.50", Text(kLevelEdit));
    EXPECT_EQ("0.25", Text(kRatioEdit));
    EXPECT_EQ("01 AB ", Text(kBytesEdit));
    EXPECT_EQ("Auto", Text(kModeEdit));
    EXPECT_EQ(std::vector<int>{2}, xt::ui::ReadSelection(ui.DialogItem(kModeCombo)));
    EXPECT_EQ("Low | High", Text(kFlagsEdit));
    EXPECT_EQ((std::vector<int>{0, 2}), xt::ui::ReadSelection(ui.DialogItem(kFlagsList)));
    EXPECT_TRUE(xt::ui::ReadState(ui.DialogItem(kEnabledCheck)).checked);
    EXPECT_EQ("Enabled", Text(kEnabledCheck));
    EXPECT_EQ("9", Text(kScaledEdit));
    EXPECT_EQ("V", Text(kScaledUnit));  // the unit parameter's enumeration text
    EXPECT_EQ(PARSTAT_EDITABLE, ui.statuses[kCount]);
    EXPECT_FALSE(ui.m_bDisplayingValue);
}

// A combo box holds the enumeration's entries in definition order with their values as item
// data; a bit-enumeration list box leaves out the entry of value 0.
TEST_F(UiShowValuesTest, InitParamDisplayFillsComboAndListBoxesFromTheEnumeration) {
    ShowUi& ui = Open(ShowMap::kControls);
    HWND combo = ui.DialogItem(kModeCombo);
    EXPECT_EQ((std::vector<std::string>{"Off", "On", "Auto"}), xt::ui::ReadItems(combo));
    const LPARAM expected[] = {1, 2, 5};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(expected[i], SendMessageA(combo, CB_GETITEMDATA, i, 0)) << i;
    HWND list = ui.DialogItem(kFlagsList);
    EXPECT_EQ((std::vector<std::string>{"Low", "Mid", "High"}), xt::ui::ReadItems(list));
    EXPECT_EQ(4, SendMessageA(list, LB_GETITEMDATA, 2, 0));
    // Filled again, not added to.
    ASSERT_EQ(S_OK, ui.InitParamDisplay(4));
    EXPECT_EQ(3u, xt::ui::ReadItems(combo).size());
}

// After a language change an enumeration row is rebuilt from the handler's texts and shows the
// value it showed before.
TEST_F(UiShowValuesTest, TranslateParamDisplayRebuildsAnEnumerationRowKeepingItsValue) {
    ShowUi& ui = Open(ShowMap::kControls);
    CComPtr<IxtFdtParameterInfo> info;
    ASSERT_EQ(S_OK, owner_->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&info)));
    ASSERT_EQ(S_OK, info->PutParameterAttribute(CComVariant(kMode, VT_UI4), CComVariant(eMaskEnumRange, VT_UI4),
                                                TextArray({u"1;Aus", u"2;Ein", u"5;Automatik"})));
    for (DWORD row : {4u, 5u}) EXPECT_EQ(S_OK, ui.TranslateParamDisplay(row));
    EXPECT_EQ((std::vector<std::string>{"Aus", "Ein", "Automatik"}), xt::ui::ReadItems(ui.DialogItem(kModeCombo)));
    EXPECT_EQ(std::vector<int>{2}, xt::ui::ReadSelection(ui.DialogItem(kModeCombo)));
    EXPECT_EQ("Automatik", Text(kModeEdit));
    EXPECT_EQ(S_OK, ui.TranslateParamDisplay(0));  // no enumeration: nothing to do
    EXPECT_EQ("7", Text(kCountEdit));
}

// Values as each kind of control shows them.
TEST_F(UiShowValuesTest, ShowsValuesByTheirType) {
    ShowUi& ui = Open(ShowMap::kControls);
    struct Case {
        DWORD row;
        CComVariant value;
        const char* separator;
        int control;
        const char* text;
    };
    const Case cases[] = {
        {0, CComVariant(7u, VT_UI4), ".", kCountEdit, "7"},
        {0, CComVariant(), ".", kCountEdit, ""},
        {1, CComVariant(1.5f), ",", kLevelEdit, "1,50"},
        {1, CComVariant(1.5f), "::", kLevelEdit, "1.50"},
        {2, CComVariant(-2.126), ",", kRatioEdit, "-2,13"},
        {3, Bytes({0x01, 0xAB}), ".", kBytesEdit, "01 AB "},
        {3, Bytes({}), ".", kBytesEdit, ""},
        {5, CComVariant(2u, VT_UI4), ".", kModeEdit, "On"},
        {5, CComVariant(3u, VT_UI4), ".", kModeEdit, "<Out of Range>"},
        {7, CComVariant(5u, VT_UI4), ".", kFlagsEdit, "Low | High"},
        {7, CComVariant(0u, VT_UI4), ".", kFlagsEdit, ""},
        {7, CComVariant(7u, VT_UI4), ".", kFlagsEdit, "Low | Mid | High"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(xt::SetDecimalSeparator(c.separator));
        SetDlgItemTextA(ui.DialogWindow(), c.control, "before");
        EXPECT_EQ(S_OK, ui.DisplayParameterByIndex(c.row, c.value)) << c.text;
        EXPECT_EQ(c.text, Text(c.control)) << "row " << c.row << " " << Describe(c.value);
    }
    // An undefined value clears the combo box's selection.
    ASSERT_EQ(S_OK, ui.DisplayParameterByIndex(4, CComVariant(3u, VT_UI4)));
    EXPECT_TRUE(xt::ui::ReadSelection(ui.DialogItem(kModeCombo)).empty());
    ASSERT_EQ(S_OK, ui.DisplayParameterByIndex(6, CComVariant(2u, VT_UI4)));
    EXPECT_EQ(std::vector<int>{1}, xt::ui::ReadSelection(ui.DialogItem(kFlagsList)));
    ASSERT_EQ(S_OK, ui.DisplayParameterByIndex(8, CComVariant(false)));
    EXPECT_FALSE(xt::ui::ReadState(ui.DialogItem(kEnabledCheck)).checked);
    EXPECT_EQ("Enabled", Text(kEnabledCheck));
    // By id: every row of the parameter.
    ASSERT_EQ(S_OK, ui.DisplayParameterByID(kMode, CComVariant(1u, VT_UI4)));
    EXPECT_EQ("Off", Text(kModeEdit));
    EXPECT_EQ(std::vector<int>{0}, xt::ui::ReadSelection(ui.DialogItem(kModeCombo)));
    EXPECT_EQ(E_INVALIDARG, ui.DisplayParameterByIndex(11, CComVariant(1u, VT_UI4)));
}

// What does not fit a buffer, or a format that does not fit its value, leaves the control as
// it was; nothing is written past a buffer.
TEST_F(UiShowValuesTest, AValueWhoseTextDoesNotFitLeavesTheControlUnchanged) {
    ShowUi& ui = Open(ShowMap::kControls);
    std::vector<BYTE> many(200, 0x5A);
    const struct {
        DWORD row;
        CComVariant value;
        int control;
    } cases[] = {{2, CComVariant(1e300), kRatioEdit}, {3, Bytes(many), kBytesEdit}};
    for (const auto& c : cases) {
        SetDlgItemTextA(ui.DialogWindow(), c.control, "before");
        EXPECT_EQ(S_OK, ui.DisplayParameterByIndex(c.row, c.value));
        EXPECT_EQ("before", Text(c.control)) << c.row;
    }
    ASSERT_EQ(S_OK, ui.DisplayParameterByIndex(3, Bytes(std::vector<BYTE>(85, 0x11))));
    EXPECT_EQ(255u, Text(kBytesEdit).size());
    // A row whose text format meets a number.
    ui.m_pParInfo[0].m_szFormat = "%s";
    SetDlgItemTextA(ui.DialogWindow(), kCountEdit, "before");
    EXPECT_EQ(S_OK, ui.DisplayParameterByIndex(0, CComVariant(7u, VT_UI4)));
    EXPECT_EQ("before", Text(kCountEdit));
}

// A typed number read back as the row's format shows it.
TEST_F(UiShowValuesTest, TextToFloatReadsTypedNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* text;
        const char* format;
        HRESULT hr;
        float value;
    } cases[] = {{"2,5", "%.2f", S_OK, 2.5f},      {"E3", "%.1f", S_OK, 1000.f},    {"1.#inf", "%f", S_OK, inf},
                 {"-1.#INF", "%f", S_OK, -inf},    {"abc", "%f", E_FAIL, 0},        {"2.46", "%.1f", S_OK, 2.5f},
                 {"  e5", "%.0f", S_OK, 100000.f}, {"1e39", "%f", E_FAIL, 0},       {"5", "%u", E_FAIL, 0}};
    for (const auto& c : cases) {
        float value = -7;
        EXPECT_EQ(c.hr, CShowUi::TextToFloat(c.text, c.format, &value)) << c.text;
        EXPECT_EQ(c.hr == S_OK ? c.value : -7.f, value) << c.text;
    }
    float value = 0;
    EXPECT_EQ(E_INVALIDARG, CShowUi::TextToFloat(nullptr, "%f", &value));
    // A text of a full buffer beginning with a bare exponent grows beyond it: unreadable.
    const std::string longText = "e5" + std::string(253, '0');
    EXPECT_EQ(E_FAIL, CShowUi::TextToFloat(longText.c_str(), "%f", &value));
}

TEST_F(UiShowValuesTest, GetDlgItemFloatReadsTheControlsText) {
    ShowUi& ui = Open(ShowMap::kControls);
    SetDlgItemTextA(ui.DialogWindow(), kLevelEdit, "3,26");
    float value = 0;
    ASSERT_EQ(S_OK, ui.GetDlgItemFloat(kLevelEdit, "%.1f", &value));
    EXPECT_FLOAT_EQ(3.3f, value);
    const std::string longText = "e5" + std::string(253, '1');
    SetDlgItemTextA(ui.DialogWindow(), kLevelEdit, longText.c_str());
    EXPECT_EQ(E_FAIL, ui.GetDlgItemFloat(kLevelEdit, "%f", &value));
}

TEST_F(UiShowValuesTest, GetUnitStringGivesTheTextTheUnitParameterOrNone) {
    ShowUi& ui = Open(ShowMap::kControls);
    BSTR unit = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_FALSE, ui.GetUnitString(kLevel, &unit));
    EXPECT_EQ(nullptr, unit);
    CComBSTR text;
    ASSERT_EQ(S_OK, ui.GetUnitString(kCount, &text.m_str));
    EXPECT_EQ(u"mA", std::u16string(text.View()));
    text.Empty();
    ASSERT_EQ(S_OK, ui.GetUnitString(kScaled, &text.m_str));
    EXPECT_EQ(u"V", std::u16string(text.View()));
    // A unit value without an entry shows as its number.
    ASSERT_EQ(S_OK, owner_->SetParameterValue(CComVariant(kUnitSel, VT_UI4), CComVariant(9u, VT_UI4)));
    text.Empty();
    ASSERT_EQ(S_OK, ui.GetUnitString(kScaled, &text.m_str));
    EXPECT_EQ(u"9", std::u16string(text.View()));
    EXPECT_EQ(E_INVALIDARG, ui.GetUnitString(kCount, nullptr));
}

// Display-control rows are bound through attach, owner and add, in row order; two rows on one
// control give it the language once; a control that refuses the attach ends the binding.
TEST_F(UiShowValuesTest, DisplayControlRowsAreBoundAndGivenTheLanguageOnce) {
    auto a = MakeDisplay(), b = MakeDisplay(), c = MakeDisplay();
    ShowUi& ui = Open(ShowMap::kDisplays, DLGTYPE_OFFLINE, {{kDisplayA, a}, {kDisplayB, b}, {kDisplayC, c}});
    EXPECT_EQ((std::vector<std::string>{"attach", "owner 400", "add 10 Count %u", "attach", "owner 400",
                                        "add 11 Level %.2f", "language " + std::to_string(ui.m_lLanguageId),
                                        "show 10 ui4:7", "show 11 vt4"}),
              a->calls);
    EXPECT_EQ((std::vector<std::string>{"attach", "owner 401", "add 12 Ratio %.2f", "language " +
                                        std::to_string(ui.m_lLanguageId), "show 12 r8:0.250000"}),
              b->calls);
    ASSERT_EQ(5u, c->calls.size());
}

TEST_F(UiShowValuesTest, AControlRefusingTheAttachStopsTheBindingOfLaterRows) {
    auto a = MakeDisplay(), b = MakeDisplay(), c = MakeDisplay();
    b->refuseAttach = true;
    Open(ShowMap::kDisplays, DLGTYPE_OFFLINE, {{kDisplayA, a}, {kDisplayB, b}, {kDisplayC, c}});
    EXPECT_EQ(std::vector<std::string>{"attach"}, std::vector<std::string>(b->calls.begin(), b->calls.begin() + 1));
    EXPECT_EQ(0u, std::count(c->calls.begin(), c->calls.end(), "attach"));
    EXPECT_EQ(0u, std::count(b->calls.begin(), b->calls.end(), "owner 401"));
}

// An online dialog opening on a handler whose device answers through its communication client
// reads a device parameter whose cache is empty from the device once and shows the answer; when
// the device fails the read it shows the data-set value. An offline dialog never asks the device.
TEST_F(UiShowValuesTest, AnOnlineRowWithAnEmptyCacheIsReadFromTheDeviceOnce) {
    enum class Device { kAnswers, kAnswersFailure, kNotSent };
    const struct {
        DWORD dialogType;
        Device device;
        const char* shown;
        std::vector<std::string> requests;
    } cases[] = {{DLGTYPE_ONLINE, Device::kAnswers, "42", {"blocking read 19"}},
                 {DLGTYPE_ONLINE, Device::kAnswersFailure, "3", {"blocking read 19"}},
                 {DLGTYPE_ONLINE, Device::kNotSent, "3", {"blocking read 19"}},
                 {DLGTYPE_OFFLINE, Device::kAnswers, "3", {}}};
    for (const auto& c : cases) {
        auto device = DeviceParamOwner::Create();
        ASSERT_EQ(S_OK, device->AsHandler().AddParam(TestRecord(kDevice, VT_UI4, CComVariant(3u, VT_UI4), PS_DEFAULT,
                                                                TRUE, PARMODE_DEVICE, "Device")));
        device->UseClient().SetDeviceValue(kDevice, CComVariant(42u, VT_UI4));
        if (c.device == Device::kAnswersFailure) device->UseClient().FailDevice(kDevice, u"no answer");
        if (c.device == Device::kNotSent) device->UseClient().SetSendAnswer(S_OK, VARIANT_FALSE);
        ShowUi& ui = Open(ShowMap::kControls, c.dialogType, {}, device->InnerUnknown());
        EXPECT_EQ(c.shown, Text(kDeviceEdit)) << c.shown;
        EXPECT_EQ(c.requests, device->UseClient().TakeCalls()) << c.shown;
        if (c.dialogType == DLGTYPE_ONLINE) {  // online the modified bit stays
            EXPECT_EQ(PARSTAT_EDITABLE | PARSTAT_MODIFIED, ui.statuses[kDevice]);
        }
        // Filling the row again asks the device again only while the cache is still empty.
        ASSERT_EQ(S_OK, ui.InitDisplayFromDataSet(9));
        EXPECT_EQ(c.device == Device::kAnswers ? std::vector<std::string>{} : c.requests, device->UseClient().TakeCalls());
        VARIANT_BOOL released = VARIANT_FALSE;
        ui.ActiveX_Release(&released);
        ui_.Release();
    }
}

// A user interface that cannot have its copy of the map is not made.
TEST_F(UiShowValuesTest, AMapCopyThatCannotBeMadeFailsTheCreation) {
    CShowUi::NextMap() = ShowMap::kUncopyable;
    ShowUi* ui = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, ShowUi::CreateInstance(&ui));
    EXPECT_EQ(nullptr, ui);
}

TEST(UiControlType, ClassNamesInAnyCaseGiveTheirType) {
    const struct {
        const char* name;
        int type;
    } cases[] = {{"combobox", 4}, {"COMBOBOX", 4}, {"ComboBox", 4}, {"ComboBoxEx32", 16}, {"comboboxex32", 16},
                 {"Edit", 2},     {"msctls_trackbar32", 20}, {"ComboBoxEx", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.type, xt::actx::ControlTypeOfClass(c.name)) << c.name;
}

}  // namespace
}  // namespace xt::test
