// A user interface's translation and tooltips, opened on the test module DTM whose translation is
// the real one of a DTM with the tests' translation file (English and German): captions and
// tooltips by control id and by name, bitmaps from the translation folder, the parameter
// controls' descriptions as tooltips, a hosted control that translates itself, the class's node
// found by its registered user type name, and the tooltip windows' life.
#include <filesystem>
#include <fstream>

#include "function_container_fixture.h"
#include "info_test_dtm.h"
#include "platform/commctrl.h"
#include "platform/registry.h"
#include "platform/ui_test.h"
#include "temp_registry.h"
#include "test_ui_object.h"

namespace xt::test {
namespace {

inline constexpr CLSID CLSID_TranslatedUi = MakeGuid("2E7C90B4-51A8-4D3F-9C26-E08B1F4A7D53");
constexpr char kUserTypeName[] = "Translated Test UI";

struct ITranslatedUi : IDispatch {
    static constexpr IID iid = MakeGuid("A41F6D08-3C95-4E72-B1D7-58E2C0A9F614");

protected:
    ~ITranslatedUi() = default;
};

// A control hosted in the dialog that translates itself: it records the languages it is told.
class CSelfTranslating : public xt::ComClass<xt::Dual<IxtFdtTranslationEvent>> {
public:
    HRESULT OnLanguageChanged(DWORD dwLanguageId) override {
        languages.push_back(dwLanguageId);  // on the user interface's thread only
        return S_OK;
    }
    std::vector<DWORD> languages;
};

constexpr int kUpdate = 204, kStop = 205, kChange = 206, kLogo = 210, kMissing = 211, kOutside = 212, kHosted = 220,
              kUnit = 300, kSlot = 301;

class CTranslatedUi;
using TranslatedUiChain = CxtFDT_IDtmActiveXImplEx<CTranslatedUi, &CLSID_TranslatedUi>;

// Two parameter controls (the module's unit and slot), three buttons, three bitmap statics and a
// hosted control; all but the slot's control and the Close button in the control table.
class CTranslatedUi : public xt::ComClass<xt::Dual<ITranslatedUi>, xt::DispatchVia<ITranslatedUi>,
                                          xt::Chain<TranslatedUiChain>> {
public:
    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy) {
        static CActXParInfo s_map[] = {CActXParInfo(xt::slotdtm::PAR_ID_Expansion, "Unit", kUnit, "%u"),
                                       CActXParInfo(xt::slotdtm::PAR_ID_Slot, "Slot", kSlot, "%u"), CActXParInfo()};
        return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
    }
    static const char* const* XMLSchemaList() { return CTestUiObject::XMLSchemaList(); }
    static const xt::ui::DialogTemplate* GetDialogTemplate() {
        constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
        constexpr DWORD kBitmap = SS_BITMAP | WS_VISIBLE;
        static const xt::ui::DialogItem kItems[] = {
            {kUpdate, "Button", "Update", kButton, 0, 10, 10, 50, 14},
            {kStop, "Button", "Stop", kButton, 0, 70, 10, 50, 14},
            {kChange, "Button", "Change", kButton, 0, 130, 10, 50, 14},
            {kLogo, "Static", "", kBitmap, 0, 10, 30, 20, 20},
            {kMissing, "Static", "", kBitmap, 0, 40, 30, 20, 20},
            {kOutside, "Static", "", kBitmap, 0, 70, 30, 20, 20},
            {kHosted, "Static", "Display", WS_VISIBLE, 0, 100, 30, 50, 20},
            {kUnit, "Edit", "", WS_TABSTOP | WS_VISIBLE, 0, 10, 60, 50, 12},
            {kSlot, "Edit", "", WS_TABSTOP | WS_VISIBLE, 0, 70, 60, 50, 12},
            {kClose, "Button", "Close", kButton, 0, 140, 80, 50, 14}};
        static const xt::ui::DialogTemplate kDialog{DS_CONTROL | WS_CHILD, 0, 200, 100, "MS Shell Dlg", 8, "", kItems};
        return &kDialog;
    }
    static const xt::actx::ControlTableEntry* GetControlTable() {
        static const xt::actx::ControlTableEntry kTable[] = {
            {kUpdate, "IDC_BtnUpdate"},     {kStop, "IDC_BtnStopUpdate"},   {kChange, "IDC_BtnChangeAddress"},
            {kLogo, "IDC_STATIC_Logo"},     {kMissing, "IDC_STATIC_Missing"}, {kOutside, "IDC_STATIC_Outside"},
            {kHosted, "IDC_HostedDisplay"}, {kUnit, "IDC_EDIT_Unit"},       {0, nullptr}};
        return kTable;
    }
    static constexpr int kClose = 100;

    HRESULT FinalConstruct() {
        xt::ComObject<CSelfTranslating>* hosted = nullptr;
        const HRESULT hr = xt::ComObject<CSelfTranslating>::CreateInstance(&hosted);
        hosted_.Attach(hosted);
        return hr;
    }
    HRESULT GetHostedControl(int nControlId, IUnknown** ppUnk) {
        if (!ppUnk) return E_POINTER;
        *ppUnk = nullptr;
        if (nControlId != kHosted) return E_FAIL;
        return hosted_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
    }
    // The rows whose enumeration texts were asked for, in order.
    HRESULT TranslateParamDisplay(DWORD dwIndex) override {
        translatedRows.push_back(dwIndex);
        return S_OK;
    }
    HRESULT InitDisplayFromDataSet(DWORD) override { return S_OK; }

    // Read on the user interface's thread only.
    std::vector<DWORD> translatedRows;
    const std::vector<DWORD>& HostedLanguages() const { return hosted_->languages; }

private:
    CComPtr<xt::ComObject<CSelfTranslating>> hosted_;
};
using TranslatedUi = xt::ComObject<CTranslatedUi>;

// A 24-bit bitmap file of one pixel.
void WriteBitmapFile(const std::filesystem::path& path) {
    BYTE b[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24};
    b[56] = 0xFF;  // a red pixel
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b), sizeof b);
}

constexpr int kUiFunction = 2;

class UiTranslationTest : public FunctionContainerTest {
protected:
    std::vector<TestFunctionInfo> Table() override {
        return {Row(eActiveXFunction, kUiFunction, "Device List"), TestFunctionInfo{}};
    }
    void SetUp() override {
        FunctionContainerTest::SetUp();
        StartWithFrame(vsFDT_1_2);
        Dtm().PlaceInState(dsRUNNING);
        Dtm().FireSetDTMState(dsCONFIGURED);
        Dtm().UseStorageState(0);
        // The DTM's translation: the real one, with the tests' file in two languages.
        SetTranslationFolder(XT_TOOLKIT_DATA_DIR);
        ASSERT_EQ(S_OK, xt::ComObject<CInfoTestDtm>::CreateInstance(nullptr, IID_IUnknown,
                                                                     reinterpret_cast<void**>(&translation_)));
        Dtm().UseTranslation(translation_);
        RegisterUserType(kUserTypeName);
        const std::pair<DWORD, const char16_t*> descriptions[] = {{xt::slotdtm::PAR_ID_Expansion, u"Unit of the rack"},
                                                                  {xt::slotdtm::PAR_ID_Slot, u"Slot of the module"}};
        CComPtr<IxtFdtParameterInfo> info;
        ASSERT_EQ(S_OK, dtm_->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&info)));
        for (const auto& [id, text] : descriptions)
            ASSERT_EQ(S_OK, info->PutParameterAttribute(CComVariant(id, VT_UI4),
                                                        CComVariant(static_cast<int>(eMaskDescriptor)), CComVariant(text)));
        // The translation folder holds the logo; its parent folder another one.
        std::filesystem::create_directory(files_.Path() / "translations");
        WriteBitmapFile(files_.Path() / "translations" / "logo.bmp");
        WriteBitmapFile(files_.Path() / "logo.bmp");
    }
    void TearDown() override {
        if (ui_) {
            VARIANT_BOOL released = VARIANT_FALSE;
            ui_->PrepareToRelease(&released);
            OnUiThread([&] { ui_.Release(); });
        }
        if (frameWindow_) OnUiThread([&] { DestroyWindow(frameWindow_); });
        Dtm().UseTranslation(nullptr);
        translation_.Release();
        FunctionContainerTest::TearDown();
    }
    static void RegisterUserType(const std::string& name) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT,
                                               ("CLSID\\{" + xt::FormatGuid(CLSID_TranslatedUi) + "}").c_str(), &key));
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>(name.size() + 1));
        RegCloseKey(key);
    }
    void OnUiThread(std::function<void()> call) {
        xt::RunOnThread(Frame().ThreadId(), [&]() -> HRESULT {
            call();
            return S_OK;
        });
    }
    // Made, placed in a frame window of the test's own and initialised, as a frame opens it.
    TranslatedUi& Open() {
        OnUiThread([&] {
            TranslatedUi* ui = nullptr;
            TranslatedUi::CreateInstance(&ui);
            ui_.Attach(ui);
            frameWindow_ = xt::CreateWindowWithProc(&DefWindowProcA);
            const RECT rect{0, 0, 300, 162};
            EXPECT_EQ(S_OK, ui_->Activate(nullptr, frameWindow_, &rect));
        });
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, ui_->Init(CComBSTR(u"UI-1"), CComBSTR(CallOf(kUiFunction).c_str()), dtm_, &result));
        EXPECT_EQ(VARIANT_TRUE, result);
        return *ui_;
    }
    // Another translation folder, as the DTM names it to its user interfaces.
    void UseTranslationFolder() {
        const std::string folder = (files_.Path() / "translations").string() + "\\";
        EXPECT_EQ(S_OK, ui_->ActiveXMessage(CComVariant(AXMSG_TRANSLATION_PATH, VT_UI4), CComVariant(folder.c_str())));
    }
    void SetLanguage(LONG lcid) {
        CComPtr<IDtm> dtm;
        ASSERT_EQ(S_OK, dtm_->QueryInterface(IDtm::iid, reinterpret_cast<void**>(&dtm)));
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm->SetLanguage(lcid, &ok));
        ASSERT_EQ(VARIANT_TRUE, ok);
    }
    // Each control as "<id> <text or picture>|<tooltip>" ("-" for no tooltip window).
    std::vector<std::string> Shown() {
        std::vector<std::string> lines;
        OnUiThread([&] {
            for (int id : {kUpdate, kStop, kChange, kLogo, kMissing, kOutside, kHosted, kUnit, kSlot}) {
                HWND control = ui_->DialogItem(id);
                std::string line = std::to_string(id) + " ";
                if ((GetWindowLongPtrA(control, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP && id != kHosted)
                    line += SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0) ? "picture" : "no picture";
                else
                    line += xt::ui::ReadText(control);
                line += "|" + TipOf(control);
                lines.push_back(line);
            }
        });
        return lines;
    }
    // The control's tooltip text, "-" when it has no tooltip window (on the UI thread).
    std::string TipOf(HWND control) {
        HWND tip = ui_->GetTooltipWindow(control);
        if (!tip) return "-";
        char text[256] = {};
        TOOLINFOA ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = control;
        ti.lpszText = text;
        SendMessageA(tip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&ti));
        return text;
    }
    // The tooltip windows of the dialog's controls (on the UI thread).
    std::vector<HWND> TooltipWindows() {
        std::vector<HWND> tips;
        OnUiThread([&] {
            for (int id : {kUpdate, kStop, kChange, kLogo, kMissing, kOutside, kHosted, kUnit, kSlot, CTranslatedUi::kClose})
                if (HWND tip = ui_->GetTooltipWindow(ui_->DialogItem(id))) tips.push_back(tip);
        });
        return tips;
    }
    static std::u16string ControlPath(int id) {
        return u"localization/ActiveXList/ActiveX[@classname=\"Translated Test UI\"]/Control[@resId = \"" +
               U16(std::to_string(id)) + u"\"]";
    }

    CComPtr<IUnknown> translation_;
    CComPtr<TranslatedUi> ui_;
    HWND frameWindow_ = nullptr;
    TempFolder files_;
};

// Opened in English, then the DTM changes to German and back: captions and tooltips change in
// place, by id before name, a caption equal to its control path is not taken, a bitmap loads only
// from the translation folder, a control's "Tooltip" replaces its parameter's description, the
// hosted control translates itself; the tooltip windows stay the same ones, and the release
// takes them all.
TEST_F(UiTranslationTest, TheDtmsLanguageChangeRetranslatesAnOpenUserInterfaceInPlace) {
    TranslatedUi& ui = Open();
    const std::vector<std::string> english = {
        "204 Update List|-", "205 Stop Update|Stops the list update", "206 Change|Changes the address",
        "210 no picture|-",  "211 no picture|-", "212 no picture|-", "220 Display|-",
        "300 |Unit of the module", "301 |Slot of the module"};
    EXPECT_EQ(english, Shown()) << "the DTM's first translation folder has no logo";

    UseTranslationFolder();
    SetLanguage(1031);
    const std::vector<std::string> german = {
        "204 Liste aktualisieren|-", "205 Aktualisierung anhalten|H\xE4lt die Aktualisierung an",
        "206 Adresse \xE4ndern|\xC4ndert die Adresse", "210 picture|Logo", "211 no picture|-", "212 no picture|-",
        "220 Display|-", "300 |Einheit des Moduls", "301 |Slot of the module"};
    EXPECT_EQ(german, Shown());
    const std::vector<HWND> tips = TooltipWindows();
    EXPECT_EQ(5u, tips.size());

    SetLanguage(1033);
    std::vector<std::string> back = english;
    back[2] = "206 Adresse \xE4ndern|Changes the address";  // the English caption is the path: not taken
    back[3] = "210 picture|Logo";
    EXPECT_EQ(back, Shown());
    EXPECT_EQ(tips, TooltipWindows());
    for (HWND tip : tips) {
        EXPECT_EQ(1, SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0));
        EXPECT_EQ(300, SendMessageA(tip, TTM_GETMAXTIPWIDTH, 0, 0));
        char className[32] = {};
        GetClassNameA(tip, className, sizeof className);
        EXPECT_STREQ("tooltips_class32", className);
        EXPECT_EQ(static_cast<LONG_PTR>(WS_EX_TOPMOST), GetWindowLongPtrA(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
    }
    OnUiThread([&] {
        EXPECT_EQ((std::vector<DWORD>{1024, 1031, 1033}), ui.HostedLanguages()) << "Init, then two changes";
        EXPECT_EQ((std::vector<DWORD>{0, 1, 0, 1, 0, 1}), ui.translatedRows);
    });

    // A tooltip the class gives a control of neither list goes with the others.
    OnUiThread([&] { EXPECT_EQ(S_OK, ui.SetTooltip(CTranslatedUi::kClose, "Closes the dialog")); });
    std::vector<HWND> all = TooltipWindows();
    ASSERT_EQ(6u, all.size());
    VARIANT_BOOL released = VARIANT_FALSE;
    EXPECT_EQ(S_OK, ui.ActiveX_Release(&released));
    for (HWND tip : all) EXPECT_FALSE(IsWindow(tip));
    EXPECT_TRUE(TooltipWindows().empty());
}

// A bitmap that does not load, missing or named with a folder part, fails the control's
// translation and leaves its picture and tooltip as they were.
TEST_F(UiTranslationTest, ABitmapThatDoesNotLoadKeepsThePictureAndFails) {
    TranslatedUi& ui = Open();
    UseTranslationFolder();
    SetLanguage(1031);
    HANDLE picture = nullptr;
    OnUiThread([&] { picture = reinterpret_cast<HANDLE>(SendMessageA(ui.DialogItem(kLogo), STM_GETIMAGE, IMAGE_BITMAP, 0)); });
    ASSERT_NE(nullptr, picture);
    for (int other : {kMissing, kOutside}) {
        OnUiThread([&] {
            EXPECT_EQ(E_FAIL, ui.TranslateControl(kLogo, CComBSTR(ControlPath(other).c_str()))) << other;
            HWND logo = ui.DialogItem(kLogo);
            EXPECT_EQ(picture, reinterpret_cast<HANDLE>(SendMessageA(logo, STM_GETIMAGE, IMAGE_BITMAP, 0))) << other;
            EXPECT_EQ("Logo", TipOf(logo)) << other;
        });
    }
    OnUiThread([&] {
        EXPECT_EQ(S_OK, ui.TranslateControl(kLogo, CComBSTR(ControlPath(4711).c_str()))) << "no such node";
        EXPECT_EQ(picture, reinterpret_cast<HANDLE>(SendMessageA(ui.DialogItem(kLogo), STM_GETIMAGE, IMAGE_BITMAP, 0)));
    });
}

// The class's node is found by its registered user type name; without one, or with one that holds
// a quote (which would select another node), the controls keep their texts, with a trace line for
// the quote, while the parameter controls still get their descriptions.
TEST_F(UiTranslationTest, TheClassKeyIsTheRegisteredUserTypeNameWithoutQuotes) {
    struct Case {
        const char* name;  // null: the class id has no key
        bool traced;
    };
    const Case cases[] = {{"Translated Test UI\" or \"a\"=\"a", true}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.name) {
            RegisterUserType(c.name);
        } else {
            RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\{" + xt::FormatGuid(CLSID_TranslatedUi) + "}").c_str());
        }
        Open();
        const std::vector<std::string> shown = Shown();
        EXPECT_EQ("204 Update|-", shown[0]) << c.traced;
        EXPECT_EQ("205 Stop|-", shown[1]) << c.traced;
        EXPECT_EQ("300 |Unit of the rack", shown[7]) << c.traced;
        CComBSTR name;
        OnUiThread([&] { EXPECT_EQ(c.name ? S_OK : S_FALSE, ui_->GetFullUserTypeName(&name)); });
        EXPECT_EQ(c.name ? CComBSTR(c.name) : CComBSTR(), name);
        VARIANT_BOOL released = VARIANT_FALSE;
        ui_->PrepareToRelease(&released);
        OnUiThread([&] { ui_.Release(); DestroyWindow(frameWindow_); });
        frameWindow_ = nullptr;
    }
    EXPECT_NE(std::string::npos, log_.Stop().find("holds a quote character: the user interface is not translated"));
}

// The bitmaps' folder is the one the DTM names, handed out as a copy.
TEST_F(UiTranslationTest, TheResourcePathIsTheFolderTheDtmNamed) {
    TranslatedUi& ui = Open();
    CComBSTR path;
    OnUiThread([&] {
        EXPECT_EQ(E_POINTER, ui.GetResourcePath(nullptr));
        EXPECT_EQ(S_OK, ui.GetResourcePath(&path));
    });
    EXPECT_EQ(U16(std::string(XT_TOOLKIT_DATA_DIR) + "\\"), std::u16string(path.View())) << "the DTM's at its start";
    path.Empty();
    UseTranslationFolder();
    OnUiThread([&] { EXPECT_EQ(S_OK, ui.GetResourcePath(&path)); });
    EXPECT_EQ(U16((files_.Path() / "translations").string() + "\\"), std::u16string(path.View()));
}

}  // namespace
}  // namespace xt::test
