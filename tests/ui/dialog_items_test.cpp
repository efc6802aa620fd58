// The Dlg* helpers, radio groups and the dialog's description.
#include "test_dialog.h"

namespace xt::test {
namespace {

using DialogItems = TestDialog;

// Checks the conversion between a control's text and a number, the way automatic radio buttons
// share one check mark, and the text that describes a dialog. The number and description tests use
// the shared dialog; the radio test builds and destroys its own. The description is compared as a
// whole string, so its wording, the order of the controls and the template must change together
// with the expectations here.
TEST_F(DialogItems, ItemNumbersReadAsWindowsReadsThem) {
    struct Case {
        const char* text;
        BOOL isSigned;
        BOOL translated;
        UINT value;
    };
    // Spaces around a number are accepted, a trailing letter is not. Unsigned reading ends at
    // 4294967295, so one more fails. Signed reading runs from -2147483648, returned as 0x80000000,
    // to 2147483647, so 2147483648 fails. A failure returns 0, and only the flag tells it from a
    // real zero.
    const Case cases[] = {
        {" 42 ", FALSE, TRUE, 42},           {"-42", TRUE, TRUE, static_cast<UINT>(-42)},
        {"-42", FALSE, FALSE, 0},            {"4294967295", FALSE, TRUE, 4294967295u},
        {"4294967296", FALSE, FALSE, 0},     {"2147483648", TRUE, FALSE, 0},
        {"-2147483648", TRUE, TRUE, 0x80000000u}, {"12a", FALSE, FALSE, 0},
        {"", FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        // The read-only edit shows what it is given.
        SetDlgItemTextA(dialog, kReadOnlyEdit, c.text);
        // Neither TRUE nor FALSE, so a call that left the flag alone would fail the comparison.
        BOOL translated = -1;
        EXPECT_EQ(GetDlgItemInt(dialog, kReadOnlyEdit, &translated, c.isSigned), c.value) << c.text;
        EXPECT_EQ(translated, c.translated) << c.text;
    }
    SetDlgItemInt(dialog, kReadOnlyEdit, static_cast<UINT>(-5), TRUE);
    char text[16] = {};
    // The count leaves out the terminator: "-5" gives 2.
    EXPECT_EQ(GetDlgItemTextA(dialog, kReadOnlyEdit, text, sizeof text), 2u);
    EXPECT_STREQ(text, "-5");
}

// Three automatic radio buttons in a group, then a check box starting the next group.
INT_PTR Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

TEST(RadioGroups, AClickChecksOneOfItsGroupAndArrowsMoveWithinIt) {
    // A group runs from one WS_GROUP control to the next, so 1 to 3 share a check mark and 4
    // stands alone.
    const xt::ui::DialogItem items[] = {
        {1, "Button", "A", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0, 0, 40, 10},
        {2, "Button", "B", WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 0, 12, 40, 10},
        {3, "Button", "C", WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 0, 24, 40, 10},
        {4, "Button", "D", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0, 36, 40, 10},
    };
    const xt::ui::DialogTemplate radios{WS_VISIBLE, 0, 60, 60, "MS Shell Dlg", 8, "", items};
    HWND dialog = xt::ui::CreateDialogFromTemplate(nullptr, radios, nullptr, Quiet, 0);
    ASSERT_NE(dialog, nullptr);
    // Checked before the clicks, so that a click reaching beyond its own group would show as 4
    // losing its mark.
    CheckDlgButton(dialog, 4, BST_CHECKED);
    xt::ui::Click(GetDlgItem(dialog, 1));
    xt::ui::Click(GetDlgItem(dialog, 3));
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 4), BST_CHECKED);  // another group
    // The focus is on 3, the last of the group, after the click. Moving on to 1 also moves the
    // check mark.
    xt::ui::PressKey(GetFocus(), VK_DOWN);  // wraps to the group's first button
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_UNCHECKED);
    // Clears the range 1 to 3 and checks 2, with no click or focus change involved.
    CheckRadioButton(dialog, 1, 3, 2);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 2), BST_CHECKED);
    DestroyWindow(dialog);
}

TEST_F(DialogItems, TheDescriptionHasOneLinePerControlInTemplateOrder) {
    // Selects index 1, which the description marks with an asterisk as *"green".
    SendDlgItemMessageA(dialog, kPickList, LB_SETCURSEL, 1, 0);
    CheckDlgButton(dialog, kCheckBox, BST_CHECKED);
    SetDlgItemTextA(dialog, kDigitsEdit, "12");
    EXPECT_EQ(xt::ui::DescribeDialog(dialog),
              "100 Static \"Name:\" enabled visible\n"
              "101 Edit \"12\" enabled visible focused\n"
              "102 Edit \"\" disabled visible\n"
              "103 Edit \"\" enabled hidden\n"
              "104 Edit \"\" enabled visible readonly\n"
              "105 ComboBox \"\" enabled visible items: \"red\", \"green\", \"blue\"\n"
              "106 ListBox \"\" enabled visible items: \"red\", *\"green\", \"blue\"\n"
              "107 Button \"Check\" enabled visible checked\n"
              "108 ComboBox \"\" enabled visible items: \"red\", \"green\", \"blue\"\n"
              "1 Button \"OK\" enabled visible default\n"
              "2 Button \"Cancel\" enabled visible\n");
}

// A static text that shows a person nothing has no line; one with a text, a picture or a frame has.
TEST_F(DialogItems, TheDescriptionLeavesOutStaticTextsThatShowNothing) {
    struct Case {
        const char* text;
        DWORD style;
        DWORD exStyle;
        const char* line;  // nullptr: left out
    };
    // The three text styles give no line while the text is empty, shown or hidden. The lines begin
    // with 0 because the labels are created without an id.
    const Case cases[] = {
        {"", WS_VISIBLE | SS_LEFT, 0, nullptr},
        {"", SS_CENTER, 0, nullptr},
        {"", WS_VISIBLE | SS_SIMPLE, 0, nullptr},
        {"?", WS_VISIBLE | SS_LEFT, 0, "0 Static \"?\" enabled visible\n"},
        {"", WS_VISIBLE | SS_ICON, 0, "0 Static \"\" enabled visible no image\n"},
        {"", WS_VISIBLE | SS_BLACKRECT, 0, "0 Static \"\" enabled visible\n"},
        {"", WS_VISIBLE | SS_LEFT | WS_BORDER, 0, "0 Static \"\" enabled visible\n"},
        {"", WS_VISIBLE | SS_LEFT, WS_EX_STATICEDGE, "0 Static \"\" enabled visible\n"},
    };
    // The description without any label. Each label is the newest child and so is described last,
    // which lets the expected text be this one plus a line.
    const std::string before = xt::ui::DescribeDialog(dialog);
    for (const Case& c : cases) {
        HWND label = CreateWindowExA(c.exStyle, "STATIC", c.text, WS_CHILD | c.style, 150, 2, 6, 8, dialog, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(xt::ui::DescribeDialog(dialog), before + (c.line ? c.line : "")) << c.text << " " << c.style;
        // Removed before the next case, which is compared with the same starting description.
        DestroyWindow(label);
    }
}

}  // namespace
}  // namespace xt::test
