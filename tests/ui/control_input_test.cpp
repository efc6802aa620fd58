// The controls under a person's input: clicks, typing and picks, and what they report.
#include "test_dialog.h"

namespace xt::test {
namespace {

using ControlInput = TestDialog;

// Drives the shared test dialog with clicks, keys, typed text and picks, then compares the
// controls' state with the commands the parent received. The input is pumped until the queue is
// idle before the results are read. Where the whole command list is compared, the order counts as
// well as the content. Selections made by messages are kept apart from those made by input,
// because only the latter notify the parent.
TEST_F(ControlInput, AClickOnAButtonReportsTheEditLosingTheFocusFirst) {
    ASSERT_EQ(GetFocus(), Item(kDigitsEdit));
    xt::ui::Click(Item(kCheckBox));
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(commands, (std::vector<Command>{{kDigitsEdit, EN_KILLFOCUS}, {kCheckBox, BN_CLICKED}}));
    EXPECT_EQ(GetFocus(), Item(kCheckBox));
    EXPECT_TRUE(xt::ui::ReadState(Item(kCheckBox)).checked);  // an automatic check box checks itself
    xt::ui::Click(Item(kCheckBox));
    xt::ui::PumpUntilIdle();
    EXPECT_FALSE(xt::ui::ReadState(Item(kCheckBox)).checked);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheckBox), BST_UNCHECKED);
}

TEST_F(ControlInput, ADisabledButtonTakesNoClick) {
    EnableWindow(Item(IDOK), FALSE);
    xt::ui::Click(Item(IDOK));
    // The key goes to the edit, but Return would press the dialog's default button, which is the
    // disabled OK.
    xt::ui::PressKey(Item(kDigitsEdit), VK_RETURN);  // nor is it pressed as the default
    xt::ui::PumpUntilIdle();
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(GetFocus(), Item(kDigitsEdit));
}

TEST_F(ControlInput, ADigitsOnlyEditTakesTheDigitsOneChangeEach) {
    xt::ui::TypeText(Item(kDigitsEdit), "12a3");
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(xt::ui::ReadText(Item(kDigitsEdit)), "123");
    // Three changes for four keys: the refused letter reports none. The count runs on through the
    // test, so the backspace below makes it 4.
    EXPECT_EQ(Count(kDigitsEdit, EN_CHANGE), 3);
    xt::ui::TypeText(Item(kDigitsEdit), "\b");
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(xt::ui::ReadText(Item(kDigitsEdit)), "12");
    EXPECT_EQ(Count(kDigitsEdit, EN_CHANGE), 4);
}

TEST_F(ControlInput, ATextLimitStopsTyping) {
    // The limit holds for typing: the third digit brings EN_MAXTEXT in place of a change.
    SendDlgItemMessageA(dialog, kDigitsEdit, EM_LIMITTEXT, 2, 0);
    xt::ui::TypeText(Item(kDigitsEdit), "123");
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(xt::ui::ReadText(Item(kDigitsEdit)), "12");
    EXPECT_EQ(Count(kDigitsEdit, EN_CHANGE), 2);
    EXPECT_EQ(Count(kDigitsEdit, EN_MAXTEXT), 1);
}

TEST_F(ControlInput, ADisabledOrReadOnlyEditTakesNothing) {
    for (int id : {kDisabledEdit, kReadOnlyEdit}) {
        SetDlgItemTextA(dialog, id, "x");
        // Cleared after the text is set, so that a change reported for "x" itself is not taken for
        // typing.
        commands.clear();
        xt::ui::TypeText(Item(id), "5\b");
        xt::ui::PressKey(Item(id), VK_DELETE);
        xt::ui::Click(Item(id));
        xt::ui::PumpUntilIdle();
        EXPECT_EQ(xt::ui::ReadText(Item(id)), "x") << id;
        EXPECT_EQ(Count(id, EN_CHANGE), 0) << id;
    }
    EXPECT_TRUE(xt::ui::ReadState(Item(kReadOnlyEdit)).readOnly);
    EXPECT_FALSE(xt::ui::ReadState(Item(kDisabledEdit)).enabled);
    // Writable again, the edit takes what is typed.
    SendDlgItemMessageA(dialog, kReadOnlyEdit, EM_SETREADONLY, FALSE, 0);
    // Selects the whole text, so the typed "yz" replaces the "x" instead of joining it.
    SendDlgItemMessageA(dialog, kReadOnlyEdit, EM_SETSEL, 0, -1);
    xt::ui::TypeText(Item(kReadOnlyEdit), "yz");
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(xt::ui::ReadText(Item(kReadOnlyEdit)), "yz");
}

TEST_F(ControlInput, PicksInComboAndListBoxesNotifyAndMessagesDoNot) {
    // Selections made by messages are silent.
    SendDlgItemMessageA(dialog, kPickCombo, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, kPickList, LB_SETCURSEL, 0, 0);
    EXPECT_TRUE(commands.empty());

    xt::ui::PickItem(Item(kPickCombo), 1);
    xt::ui::PickItem(Item(kPickList), 2);
    // The list has three items, 0 to 2. The exact command list below ends with the pick of item 2,
    // so this one must report nothing at all.
    xt::ui::PickItem(Item(kPickList), 7);  // no such item: nothing happens
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(Count(kPickCombo, CBN_SELCHANGE), 1);
    EXPECT_EQ(Count(kPickList, LBN_SELCHANGE), 1);
    EXPECT_EQ(xt::ui::ReadSelection(Item(kPickCombo)), std::vector<int>{1});
    EXPECT_EQ(xt::ui::ReadText(Item(kPickCombo)), "green");
    EXPECT_EQ(xt::ui::ReadSelection(Item(kPickList)), std::vector<int>{2});
    EXPECT_EQ(GetFocus(), Item(kPickList));  // a pick focuses the control first
    // The focus went from the edit to the combo box and on to the list box, each reported.
    const std::vector<Command> focus = {{kDigitsEdit, EN_KILLFOCUS}, {kPickCombo, CBN_SETFOCUS},
                                        {kPickCombo, CBN_SELCHANGE},  {kPickCombo, CBN_KILLFOCUS},
                                        {kPickList, LBN_SETFOCUS},    {kPickList, LBN_SELCHANGE}};
    EXPECT_EQ(commands, focus);
    EXPECT_EQ(xt::ui::ReadItems(Item(kPickList)), (std::vector<std::string>{"red", "green", "blue"}));
}

TEST_F(ControlInput, ADropDownComboBoxHasItsEditAndReportsTyping) {
    HWND combo = Item(kTextCombo);
    // This kind of combo box has a child edit that takes the typing and holds the focus, so the
    // test types into the child and reads the text from the combo box.
    HWND edit = GetWindow(combo, GW_CHILD);
    char name[16] = {};
    GetClassNameA(edit, name, sizeof name);
    EXPECT_STREQ(name, "Edit");
    xt::ui::PickItem(combo, 2);
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(xt::ui::ReadText(combo), "blue");
    EXPECT_EQ(Count(kTextCombo, CBN_EDITCHANGE), 0);  // the pick's text is not typing
    EXPECT_EQ(GetFocus(), edit);
    xt::ui::TypeText(edit, "s");
    xt::ui::PumpUntilIdle();
    // The "s" replaces "blue" instead of making "blues".
    EXPECT_EQ(xt::ui::ReadText(combo), "s");  // the pick selected the whole text
    EXPECT_EQ(Count(kTextCombo, CBN_EDITCHANGE), 1);
    EXPECT_EQ(Count(kTextCombo, CBN_SELCHANGE), 1);
    // Starting from -1 searches from the first item. The match takes the whole string but ignores
    // case, so "GREEN" finds "green" at index 1.
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("GREEN")), 1);
}

}  // namespace
}  // namespace xt::test
