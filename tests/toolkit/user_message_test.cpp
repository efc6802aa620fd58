// Message boxes shown through the frame: the type word as the frame reads it, the pressed button
// as the caller gets it, and a message that could not be shown as a failure without a button.
#include "function_container_fixture.h"
#include "platform/messagebox.h"
#include "xtfdt_usermessage.h"

namespace xt::test {
namespace {

// Sends message boxes from the DTM through the fixture's frame and checks both directions: the XML
// document the frame receives, and the button code and HRESULT the caller gets back. Show makes
// the call, LastDocument reads what the frame recorded, and Answer builds the reply that a test
// hands to the frame beforehand. A reply or failure set on the frame stays in force for later
// calls, so the order of steps inside a test matters.
class UserMessageTest : public FunctionContainerTest {
protected:
    void SetUp() override {
        FunctionContainerTest::SetUp();
        StartWithFrame(vsFDT_1_2);
    }
    std::pair<HRESULT, LONG> Show(const VARIANT& type, const char16_t* text = u"Text", const char16_t* title = u"Title") {
        // Starts at -1, which is no button code, so a result of 0 proves that UserMessage wrote it
        // on the failing path too.
        LONG result = -1;
        const HRESULT hr = Dtm().UserMessage(CComBSTR(text), CComBSTR(title), type, &result);
        return {hr, result};
    }
    std::pair<HRESULT, LONG> Show(DWORD type) { return Show(CComVariant(type, VT_UI4)); }
    // The second argument of the newest UserDialog call, the first being the DTM's tag; empty when
    // the frame was never called.
    std::u16string LastDocument() {
        const std::vector<FrameCall> calls = Frame().CallsOf("UserDialog");
        return calls.empty() ? std::u16string() : calls.back().args[1];
    }
    // The button name goes into the attribute unescaped, so it must hold no quotes or markup.
    static std::u16string Answer(const char16_t* button) {
        return std::u16string(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
                              u"<FDTUserMessageResult resultMessage=\"") +
               button + u"\"/></FDT>";
    }
};

// The type word's icon, buttons and default button as the frame reads them, and the default
// button's result.
TEST_F(UserMessageTest, TheTypeWordBecomesTheMessagesKindButtonsAndDefault) {
    struct Case {
        DWORD type;
        const char* messageType;
        const char* buttons;
        const char* defaultButton;
        int defaultResult;
    };
    // The low digit picks the buttons, the next the icon, the third the default's position. 0x233
    // is thus the third of Yes, No and Cancel with an exclamation icon. A position beyond the last
    // button falls back to the first: 0x201 has only OK and Cancel, so OK is the default.
    const Case cases[] = {
        {0x24, "messageQuestion", "buttonsYesNo", "buttonYes", IDYES},
        {0x233, "messageExclamation", "buttonsYesNoCancel", "buttonCancel", IDCANCEL},
        {0x17, "messageStop", "buttonsOk", "buttonOk", IDOK},  // buttons 7: OK
        {0x00, "messageInformation", "buttonsOk", "buttonOk", IDOK},
        {0x41, "messageInformation", "buttonsOkCancel", "buttonOk", IDOK},
        {0x101, "messageInformation", "buttonsOkCancel", "buttonCancel", IDCANCEL},
        {0x201, "messageInformation", "buttonsOkCancel", "buttonOk", IDOK},
        {0x112, "messageStop", "buttonsAbortRetryIgnore", "buttonRetry", IDRETRY},
        {0x212, "messageStop", "buttonsAbortRetryIgnore", "buttonIgnore", IDIGNORE},
        {0x302, "messageInformation", "buttonsAbortRetryIgnore", "buttonAbort", IDABORT},  // other default bits
        {0x134, "messageExclamation", "buttonsYesNo", "buttonNo", IDNO},
        {0x204, "messageInformation", "buttonsYesNo", "buttonYes", IDYES},
        {0x105, "messageInformation", "buttonsRetryCancel", "buttonCancel", IDCANCEL},
        {0x205, "messageInformation", "buttonsRetryCancel", "buttonRetry", IDRETRY},
        {0x5F, "messageInformation", "buttonsOk", "buttonOk", IDOK},  // icon 0x50: information
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.defaultResult, GetUserMessageDefaultCommand(c.type)) << std::hex << c.type;
        // With no answer set the frame replies OK, even to 0x24, which offers only Yes and No. The
        // result therefore comes from the frame's reply and not from the type's default.
        ASSERT_EQ(std::make_pair(S_OK, LONG(IDOK)), Show(c.type));
        CComPtr<IXMLDOMDocument2> doc =
            LoadValidatedFdtDocument(Utf8(CComBSTR(LastDocument().c_str())),
                                     {"FDTDataTypesSchema.xml", "FDTUserMessageSchema.xml"});
        for (const auto& [attribute, value] : {std::pair{"messageType", c.messageType},
                                               std::pair{"messageButtons", c.buttons},
                                               std::pair{"messageDefault", c.defaultButton}}) {
            CComVariant read;
            ASSERT_EQ(S_OK, xml_GetParam(doc, CComBSTR((std::string("FDT/FDTUserMessage/@") + attribute).c_str()),
                                         &read, VT_BSTR));
            EXPECT_EQ(value, Utf8(read.bstrVal)) << std::hex << c.type << " " << attribute;
        }
    }
}

TEST_F(UserMessageTest, TheDocumentCarriesTheTextsEscaped) {
    ASSERT_EQ(S_OK, Show(CComVariant(0x24u, VT_UI4), u"Discard all <changes> & close?", u"Kestro \"7300\"").first);
    EXPECT_EQ(kTag, Frame().CallsOf("UserDialog").at(0).args[0]);
    // The comparison is exact, so the tabs and spaces between the attributes count as well. Quotes
    // are escaped in the title, angle brackets and the ampersand in the text.
    EXPECT_EQ(u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\" "
              u"\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<FDTUserMessage \tmessageType=\"messageQuestion\" "
              u"\tmessageButtons=\"buttonsYesNo\" \tmessageDefault=\"buttonYes\" \ttitle=\"Kestro &quot;7300&quot;\"> "
              u"\t\t<TextLine fdt:string=\"Discard all &lt;changes&gt; &amp; close?\"/> \t</FDTUserMessage> </FDT>",
              LastDocument());
}

TEST_F(UserMessageTest, TheFramesAnswerNamesTheButton) {
    // Names match by case: buttonOK gives 0 where buttonOk gives IDOK. An unknown or empty name
    // still returns S_OK, so a caller must expect 0 alongside success.
    const std::pair<const char16_t*, LONG> answers[] = {
        {u"buttonOk", IDOK},       {u"buttonCancel", IDCANCEL}, {u"buttonAbort", IDABORT}, {u"buttonRetry", IDRETRY},
        {u"buttonIgnore", IDIGNORE}, {u"buttonYes", IDYES},     {u"buttonNo", IDNO},       {u"buttonOK", 0},
        {u"", 0}};
    for (const auto& [button, result] : answers) {
        Frame().SetUserMessageAnswer(Answer(button));
        // 0x23 offers Yes, No and Cancel, yet OK, Abort, Retry and Ignore are passed on too: the
        // answer is not checked against the buttons offered.
        EXPECT_EQ(std::make_pair(S_OK, result), Show(0x23)) << Utf8(CComBSTR(button));
    }
}

// A message that was not shown, or whose answer cannot be read, gives a failure and no button:
// never the default, which the caller could take for the user's choice.
TEST_F(UserMessageTest, AMessageThatWasNotShownHasNoButton) {
    const DWORD type = 0x24;  // its default (yes) must not come back
    Frame().SetUserMessageAnswer(u"<FDT");
    EXPECT_EQ(std::make_pair(E_FAIL, LONG(0)), Show(type));
    // Well-formed this time, but without the result element.
    Frame().SetUserMessageAnswer(u"<FDT><Other/></FDT>");
    EXPECT_EQ(E_FAIL, Show(type).first);
    EXPECT_EQ(0, Show(type).second);
    // A readable Yes is put back first, so the failure below can only come from the call's own
    // HRESULT, and the 0 shows that this Yes is not passed on.
    Frame().SetUserMessageAnswer(Answer(u"buttonYes"));
    Frame().SetAnswer("UserDialog", E_ACCESSDENIED);
    EXPECT_EQ(std::make_pair(E_ACCESSDENIED, LONG(0)), Show(type));
    // The access-denied answer is still set, so E_NOINTERFACE shows that the call never reached
    // it.
    Frame().ShowUserMessages(false);
    EXPECT_EQ(std::make_pair(E_NOINTERFACE, LONG(0)), Show(type));
    Dtm().UseFrame(kTag, nullptr, vsFDT_1_2);
    EXPECT_EQ(std::make_pair(E_FAIL, LONG(0)), Show(type));
    // There is no frame by now, which alone would give E_FAIL. The mismatch shows that the type is
    // converted before the frame is needed, and the null result pointer below is likewise rejected
    // first.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Show(CComVariant(u"question")).first);
    EXPECT_EQ(E_POINTER, Dtm().UserMessage(CComBSTR(u"t"), CComBSTR(u"t"), CComVariant(0), nullptr));
}

}  // namespace
}  // namespace xt::test
