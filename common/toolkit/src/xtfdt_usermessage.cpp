/*
 * Turns a MessageBox style word into the XML text of a user message, and button names back into
 * the ID values MessageBox would return. The icon, button and default bits of the word are masked
 * out separately and mapped to schema words. The same default lookup feeds both the XML and
 * GetUserMessageDefaultCommand, so the two agree.
 */
#include "xtfdt_usermessage.h"

#include <string_view>

#include "platform/ccombstr.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace {
constexpr const char16_t* kUserMessage =
    u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\" "
    u"\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<FDTUserMessage \tmessageType=\"%s\" "
    u"\tmessageButtons=\"%s\" \tmessageDefault=\"%s\" \ttitle=\"%s\"> \t\t<TextLine fdt:string=\"%s\"/> "
    u"\t</FDTUserMessage> </FDT>";

// The buttons of a type word and its default button for each default bit (none, 0x100, 0x200).
struct ButtonSet {
    const char16_t* buttons;
    const char16_t* defaults[3];
};
// Indexed by the button bits themselves, MB_OK (0) to MB_RETRYCANCEL (5), so the rows must keep
// this order. A set with fewer than three buttons repeats its first one in the unused default
// places.
constexpr ButtonSet kButtonSets[] = {
    {u"buttonsOk", {u"buttonOk", u"buttonOk", u"buttonOk"}},
    {u"buttonsOkCancel", {u"buttonOk", u"buttonCancel", u"buttonOk"}},
    {u"buttonsAbortRetryIgnore", {u"buttonAbort", u"buttonRetry", u"buttonIgnore"}},
    {u"buttonsYesNoCancel", {u"buttonYes", u"buttonNo", u"buttonCancel"}},
    {u"buttonsYesNo", {u"buttonYes", u"buttonNo", u"buttonYes"}},
    {u"buttonsRetryCancel", {u"buttonRetry", u"buttonCancel", u"buttonRetry"}},
};

struct ButtonResult {
    std::u16string_view name;
    int result;
};
constexpr ButtonResult kResults[] = {{u"buttonOk", IDOK},         {u"buttonCancel", IDCANCEL}, {u"buttonAbort", IDABORT},
                                     {u"buttonRetry", IDRETRY},   {u"buttonIgnore", IDIGNORE}, {u"buttonYes", IDYES},
                                     {u"buttonNo", IDNO}};

// Button sets 6 to 15 have no buttons of their own: they show OK.
const ButtonSet& ButtonsOf(DWORD dwType) {
    const DWORD buttons = dwType & MB_TYPEMASK;
    return buttons < std::size(kButtonSets) ? kButtonSets[buttons] : kButtonSets[MB_OK];
}
const char16_t* DefaultButtonOf(DWORD dwType) {
    const DWORD defaultBits = dwType & MB_DEFMASK;
    // Compares the whole masked field, so other default bits, such as 0x300, fall back to the
    // first button. For 0x104 the set is row 4 and the index 1, which gives buttonNo.
    const int index = defaultBits == MB_DEFBUTTON2 ? 1 : defaultBits == MB_DEFBUTTON3 ? 2 : 0;
    return ButtonsOf(dwType).defaults[index];
}
const char16_t* MessageTypeOf(DWORD dwType) {
    switch (dwType & MB_ICONMASK) {
        case MB_ICONSTOP: return u"messageStop";
        case MB_ICONQUESTION: return u"messageQuestion";
        case MB_ICONEXCLAMATION: return u"messageExclamation";
        default: return u"messageInformation";
    }
}
int ResultOf(std::u16string_view name) {
    for (const ButtonResult& r : kResults)
        if (r.name == name) return r.result;
    // No ID value is 0, so 0 marks an unknown name.
    return 0;
}
}  // namespace

int GetUserMessageDefaultCommand(DWORD dwType) { return ResultOf(DefaultButtonOf(dwType)); }

// The name is compared exactly, case included, over the BSTR's full length; a null name has length
// 0 and gives 0.
int GetUserMessageResult(BSTR bsButtonName) {
    return ResultOf(std::u16string_view(bsButtonName ? bsButtonName : u"", SysStringLen(bsButtonName)));
}

HRESULT BuildUserMessage(BSTR bsText, BSTR bsTitle, DWORD dwType, BSTR* pbsUserMessage) {
    if (!XT_CHECK(pbsUserMessage, "0 != pbsUserMessage")) return E_POINTER;
    CComBSTR bsEscapedText, bsEscapedTitle;
    HRESULT hRes = Text2XML(bsText, &bsEscapedText);
    if (SUCCEEDED(hRes)) hRes = Text2XML(bsTitle, &bsEscapedTitle);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    // The arguments follow the order of the placeholders, so the title comes before the text.
    return FormatFdtBSTR(pbsUserMessage, kUserMessage, MessageTypeOf(dwType), ButtonsOf(dwType).buttons,
                         DefaultButtonOf(dwType), bsEscapedTitle.m_str ? bsEscapedTitle.m_str : u"",
                         bsEscapedText.m_str ? bsEscapedText.m_str : u"");
}
