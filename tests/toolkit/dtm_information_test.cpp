// What a frame learns of a DTM and asks of it, as the DTM base answers: the function list, the
// invocation of a function, private dialogs, the FDT 1.2.1 environment step and GUI label, the
// DTM information document in the languages of the DTM's translation, the toolkit messages'
// texts and the document classification names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "info_dtm_fixture.h"
#include "platform/resources.h"
#include "test_frame.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_module.h"

namespace xt::test {
namespace {

using namespace std::string_view_literals;

const std::string kDataFolder = XT_TOOLKIT_DATA_DIR;
constexpr const char16_t* kTag = u"MODULE_TAG";

// Turns a null BSTR into an empty string, so a comparison through Text cannot tell null from
// empty. Where the difference matters the tests look at m_str directly. SysStringLen gives the
// length, so embedded null characters survive.
std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }
// Cuts each UTF-16 unit down to one char, which keeps the text intact for ASCII only. Text with
// other characters, such as the German message below, has to be compared in its wide form.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// The information documents of the test deliverable: for FDT 1.2 frames two device types, each
// with a language list; for FDT 1.2.1 frames the first also has a documents list; 2012 is a
// document whose device type has no language list.
constexpr std::string_view kInfo12 =
    "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMInformationSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmInfo><FDTVersion major=\"1\" minor=\"2\"/><DtmDeviceTypes>"
    "<fdt:DtmDeviceType dtmDevTypeID=\"A\"><fdt:SupportedLanguages><fdt:LanguageId languageId=\"1036\"/>"
    "</fdt:SupportedLanguages></fdt:DtmDeviceType><fdt:DtmDeviceType dtmDevTypeID=\"B\"><fdt:SupportedLanguages>"
    "<fdt:LanguageId languageId=\"1036\"/></fdt:SupportedLanguages></fdt:DtmDeviceType></DtmDeviceTypes></DtmInfo>"
    "</FDT>"sv;
// The second device type has neither a dtmDevTypeID nor an entry in its language list. The tests
// use it to show that a missing id reaches the DTM as an empty string and that an empty list after
// the first device type stays empty.
constexpr std::string_view kInfo121 =
    "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMInformationSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmInfo><FDTVersion major=\"1\" minor=\"2\" release=\"1\"/>"
    "<DtmDeviceTypes><fdt:DtmDeviceType dtmDevTypeID=\"A\"><fdt:SupportedLanguages><fdt:LanguageId "
    "languageId=\"1036\"/></fdt:SupportedLanguages><fdt:DtmDocuments/></fdt:DtmDeviceType><fdt:DtmDeviceType>"
    "<fdt:SupportedLanguages/><fdt:DtmDocuments/></fdt:DtmDeviceType></DtmDeviceTypes></DtmInfo></FDT>"sv;
constexpr std::string_view kInfoWithoutLanguages =
    "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMInformationSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmInfo><DtmDeviceTypes><fdt:DtmDeviceType/></DtmDeviceTypes>"
    "</DtmInfo></FDT>"sv;
// The DTM picks the document by the frame's version: 2010 for FDT 1.2 and 2011 for FDT 1.2.1. The
// ids must match the ones the DTM base asks for, or GetInformation finds no document.
const xt::DataResource kInformationResources[] = {
    {RT_HTML, 2010, kInfo12},
    {RT_HTML, 2011, kInfo121},
};
// AttachResources takes the table by address, so it lives at namespace scope and outlasts every
// fixture that attaches it.
const xt::ResourceTable kInformationTable{{}, kInformationResources};
// Uses id 2010, the one kInfo12 has in the other table. Attaching this table instead changes what
// the same request at an FDT 1.2 frame finds.
const xt::DataResource kInformationWithoutLanguages[] = {{RT_HTML, 2010, kInfoWithoutLanguages}};
const xt::ResourceTable kWithoutLanguagesTable{{}, kInformationWithoutLanguages};

// The argument is pasted in as raw XML, not as a version number, so it must use the fdtvers prefix
// declared here. An empty argument gives a well-formed document whose FrameVersion element holds
// no version at all.
std::u16string FrameInfo(const char* version) {
    const std::string text = std::string("<FDT xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\"><FrameVersion>") +
                             version + "</FrameVersion></FDT>";
    return std::u16string(text.begin(), text.end());
}
constexpr const char16_t* kOperationState =
    u"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\"\t\toperationPhase=\"runtime\"/>";
// Builds the smallest call document: FunctionCall(2) carries func:functionId="2" and no
// parameters. Widening char by char is enough because the text is pure ASCII.
std::u16string FunctionCall(int id) {
    const std::string text =
        "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" "
        "xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\" "
        "xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\"><FDTFunctionCall func:functionId=\"" +
        std::to_string(id) + "\"/></FDT>";
    return std::u16string(text.begin(), text.end());
}

// Fixture whose SetUp provides only the resources. Each test calls Create itself, because the
// translation and the frame version differ from test to test, and calls MakeChannels only if it
// looks at channel messages.
class DtmInformation : public InfoDtmTest {
protected:
    void SetUp() override { xt::AttachResources(xt::ThisModule(), &kInformationTable); }
    void TearDown() override {
        // The DTM goes first because it was given the frame's container, then the frame, and the
        // resources last, when no DTM is left to ask for them. The interface pointers local to a
        // test are already released, since its body has returned.
        dtm_.Release();
        frame_.reset();
        xt::AttachResources(xt::ThisModule(), nullptr);
    }

    // A DTM with the tests' translation (or none) and its schemas, at a frame of that version.
    void Create(bool translated = true, LONG frameVersion = vsFDT_1_2) {
        // The folder is set before MakeDtm, so the DTM finds its translation from the start. With
        // translated false this step is left out and the DTM works without one.
        if (translated) SetTranslationFolder(kDataFolder);
        MakeDtm();
        // The ASSERT macros return from the enclosing function, which is why this helper and the
        // ones below that use them return void.
        ASSERT_EQ(S_OK, Dtm().InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR)));
        // The flag makes the frame an FDT 1.2.1 one, so the frame object and the version passed to
        // UseFrame agree.
        frame_ = std::make_unique<TestFrame>(frameVersion == vsFDT_1_2_1);
        Dtm().UseFrame(kTag, frame_->Container(), frameVersion);
        // Throws away the notes written while the DTM was set up. A test can then compare its
        // notes exactly, without knowing what creation does.
        Dtm().TakeNotes();
    }
    // Must run before ChannelMessages, which looks the channels up by index. The HRESULT and the
    // flag are checked separately because the call reports its success in both.
    void MakeChannels() {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Part<IxtFdtChannelContainer4>()->InitNewChannelContainer(&ok));
        ASSERT_EQ(VARIANT_TRUE, ok);
    }
    // The toolkit messages each channel received, as "id vt value".
    std::vector<std::string> ChannelMessages(LONG index) {
        // An entry for message 9998 with a VT_I2 value of -1 reads "9998 2 -1": the id, the number
        // of the variant type, then the value as text. The type is kept so that a value sent as
        // another integer type does not pass.
        CComPtr<IUnknown> channel;
        EXPECT_EQ(S_OK, Dtm().Channels().ChannelAt(index, &channel));
        std::vector<std::string> messages;
        for (const ChannelMessageRecord& m : TestChannelOf(channel)->Seen().messages) {
            CComVariant text;
            // The result is not checked here. If the value has no text form, text does not become
            // a VT_BSTR and the entry simply ends after the blank that follows the type.
            VariantChangeType(&text, &m.data, 0, VT_BSTR);
            messages.push_back(std::to_string(m.id) + " " + std::to_string(m.data.vt) + " " +
                               Narrow(text.vt == VT_BSTR ? Text(text.bstrVal) : u""));
        }
        return messages;
    }
    // A language change takes two calls in this order: the translation interface accepts the new
    // language first, then the translation event announces it.
    void SwitchTo(DWORD lcid) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Part<IxtFdtDtmTranslation>()->OnSetLanguage(lcid, &ok));
        ASSERT_EQ(S_OK, Part<IxtFdtTranslationEvent>()->OnLanguageChanged(lcid));
    }

    TestChannelClasses channelClasses_;
    // Owned by the fixture and replaced by each Create. A test that calls Create again releases
    // dtm_ first, so that the old DTM does not outlive the frame it was given.
    std::unique_ptr<TestFrame> frame_;
};

// ---- IDtm::GetFunctions ----

// The function list is given from dsRUNNING to dsONLINE only; in other states an empty (not null)
// text. The frame's operation phase is stored before the list is taken; a null list leaves a
// single blank inside the Functions element.
TEST_F(DtmInformation, GetFunctionsWrapsTheContainersListInTheStatesThatAllowIt) {
    Create();
    // The comparison is exact, so the runs of blanks and tabs belong to the expected answer and
    // must not be tidied up.
    const std::u16string withoutFunctions =
        u"<?xml version=\"1.0\"?> <FDT xmlns          =\"x-schema:DTMFunctionsSchema.xml\" \t xmlns:fdt      "
        u"=\"x-schema:FDTDataTypesSchema.xml\" \t xmlns:appId =\"x-schema:FDTApplicationIdSchema.xml\"> \t<Functions "
        u"\t\tlabel    =\"Functions\" \t\tfdt:name =\"\" \t\thelp     =\"\" \t> \t\t  \t</Functions> </FDT>";
    CComPtr<IDtm> idtm = Part<IDtm>();
    // Walks through the states by number, so it relies on dsNOTHING being the lowest and dsONLINE
    // the highest of the range tested.
    for (LONG s = dsNOTHING; s <= dsONLINE; ++s) {
        Dtm().PlaceInState(static_cast<EDtmState>(s));
        CComBSTR list;
        const bool allowed = s >= dsRUNNING;
        EXPECT_EQ(allowed ? S_OK : S_FALSE, idtm->GetFunctions(CComBSTR(kOperationState), &list)) << s;
        // Checked apart from the text, since a null string would also look empty. A state that
        // refuses the list still hands out an allocated, empty string.
        ASSERT_NE(nullptr, list.m_str) << s;
        EXPECT_EQ(allowed ? withoutFunctions : u"", list.View()) << s;
    }
    EXPECT_EQ(4u, Dtm().OperationPhase());
    // One note for each state from dsRUNNING to dsONLINE makes six. The refused states add none,
    // so the state is tested before the operation phase is handed on.
    EXPECT_EQ(std::vector<std::string>(6, "phase runtime"), Dtm().TakeNotes());
    // The document is one the frame can read.
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL valid = VARIANT_FALSE;
    // The expected text stands in for the answers, which the loop has just compared with it.
    EXPECT_EQ(S_OK, Dtm().LoadXMLDocument(CComBSTR(withoutFunctions.c_str()), &doc, &valid));
    EXPECT_EQ(VARIANT_TRUE, valid);

    CInfoTestDtm::Answers answers;
    answers.functionListGiven = true;
    answers.functionListText = u"<Function functionId=\"1\"/>";
    Dtm().Set(answers);
    CComBSTR list;
    // The loop has left the DTM in dsONLINE, a state that gives the list, so no state has to be
    // set again.
    EXPECT_EQ(S_OK, idtm->GetFunctions(CComBSTR(kOperationState), &list));
    // The list takes the place of the single blank. Without one the element holds two tabs, that
    // blank, then " \t" before the closing tag; with one, the Function element stands between the
    // same two tabs and the same " \t".
    EXPECT_NE(std::u16string::npos, list.View().find(u"\t\t<Function functionId=\"1\"/> \t</Functions>"));
}

TEST_F(DtmInformation, GetFunctionsRefusesWhatItCannotAnswer) {
    Create();
    // GetFunctions is allowed in this state, so the refusals below come from the arguments and the
    // DTM's answers, not from the state.
    Dtm().PlaceInState(dsCONFIGURED);
    CComPtr<IDtm> idtm = Part<IDtm>();
    EXPECT_EQ(E_INVALIDARG, idtm->GetFunctions(CComBSTR(kOperationState), nullptr));
    struct Case {
        const char* what;
        const char16_t* state;
        HRESULT checkPhase;
        HRESULT list;
    };
    // The first four rows have an unusable operation state while the DTM would accept everything.
    // The last two have a good one and let the phase check or the list itself fail. 'Runtime'
    // differs from the accepted value only in its capital letter.
    const Case cases[] = {
        {"no operation state", nullptr, S_OK, S_OK},
        {"not a document", u"<FDT", S_OK, S_OK},
        {"a phase the schema lacks", u"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='Runtime'/>",
         S_OK, S_OK},
        {"no phase", u"<FDT/>", S_OK, S_OK},
        {"phase refused", kOperationState, E_INVALIDARG, S_OK},
        {"list failed", kOperationState, S_OK, E_FAIL},
    };
    for (const Case& c : cases) {
        CInfoTestDtm::Answers answers;
        answers.checkOperationPhase = c.checkPhase;
        answers.functionListResult = c.list;
        Dtm().Set(answers);
        CComBSTR list;
        // A default CComBSTR passes a null string, which is how the first row leaves out the
        // operation state.
        EXPECT_EQ(S_FALSE, idtm->GetFunctions(c.state ? CComBSTR(c.state) : CComBSTR(), &list)) << c.what;
        // Unlike the refusal by state, which gives an empty string, these failures leave the list
        // null. Both return S_FALSE, so only the string tells them apart.
        EXPECT_EQ(nullptr, list.m_str) << c.what;
    }
}

// ---- IDtm::InvokeFunctionRequest ----

// A function without user interface runs on the DTM; the frame hears whether it succeeded, and
// the call answers TRUE either way. A user-interface function, an unknown id, a state before
// dsCONFIGURED and the observer level are refused.
TEST_F(DtmInformation, InvokeFunctionRequestRunsTheFunctionAndTellsTheFrame) {
    Create();
    Dtm().SetUserLevel(2);
    CComPtr<IDtm> idtm = Part<IDtm>();
    struct Case {
        const char* what;
        EDtmState state;
        DWORD level;
        int function;
        HRESULT result;
        VARIANT_BOOL answer;
        const char* ran;        // null: nothing ran
        const char16_t* told;  // the success the frame hears; null: nothing
    };
    // A failing function is not a failing call. Function 3 returns S_OK with TRUE, and only the
    // "false" sent to the frame shows the failure. Each refused row differs from the first in one
    // thing: the function id, the state or the user level.
    const Case cases[] = {
        {"succeeds (S_FALSE counts)", dsCONFIGURED, 2, 2, S_OK, VARIANT_TRUE, "ran Succeeds", u"true"},
        {"fails", dsONLINE, 8, 3, S_OK, VARIANT_TRUE, "ran Fails", u"false"},
        {"user interface", dsCONFIGURED, 2, 1, S_FALSE, VARIANT_FALSE, nullptr, nullptr},
        {"unknown", dsCONFIGURED, 2, 9, S_FALSE, VARIANT_FALSE, nullptr, nullptr},
        {"running", dsRUNNING, 2, 2, S_FALSE, VARIANT_FALSE, nullptr, nullptr},
        {"observer", dsCONFIGURED, 1, 2, S_FALSE, VARIANT_FALSE, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Dtm().PlaceInState(c.state);
        Dtm().SetUserLevel(c.level);
        // The frame keeps its calls across the rows, so each row counts what was added: one call
        // if the function ran, none if it was refused.
        const std::size_t before = frame_->CallsOf("OnInvokedFunctionFinished").size();
        // Starts as TRUE, so the refused rows show that the method itself writes FALSE.
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(c.result, idtm->InvokeFunctionRequest(CComBSTR(u"INVOKE-1"), CComBSTR(FunctionCall(c.function).c_str()),
                                                        &result))
            << c.what;
        EXPECT_EQ(c.answer, result) << c.what;
        EXPECT_EQ(c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{}, Dtm().TakeNotes()) << c.what;
        const std::vector<FrameCall> told = frame_->CallsOf("OnInvokedFunctionFinished");
        ASSERT_EQ(before + (c.told ? 1 : 0), told.size()) << c.what;
        if (c.told) {
            // The frame gets back the id it passed in, by which it can match the answer to its
            // request, along with the success as text.
            EXPECT_EQ((std::vector<std::u16string>{u"INVOKE-1", c.told}), told.back().args) << c.what;
        }
    }
    // The last row left the DTM at the observer level, which alone would give S_FALSE. E_POINTER
    // therefore shows that the missing result is noticed before the level is checked.
    EXPECT_EQ(E_POINTER, idtm->InvokeFunctionRequest(CComBSTR(u"I"), CComBSTR(FunctionCall(2).c_str()), nullptr));
}

// ---- IDtm::PrivateDialogEnabled ----

// The flag reaches the channels and the open user interfaces as message 9998 with the value
// passed in (VT_I2), from dsCONFIGURED on.
TEST_F(DtmInformation, PrivateDialogEnabledTellsChannelsAndUserInterfaces) {
    Create();
    MakeChannels();
    CComPtr<IDtm> idtm = Part<IDtm>();
    VARIANT_BOOL result = VARIANT_TRUE;
    // One state too early: the call is refused, result is set to FALSE, and the flag keeps its
    // initial value of true.
    Dtm().PlaceInState(dsRUNNING);
    EXPECT_EQ(S_FALSE, idtm->PrivateDialogEnabled(VARIANT_FALSE, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_TRUE(Dtm().PrivateDialogsEnabled());
    // Drops anything noted so far, so that exactly the two accepted calls below are counted.
    Dtm().TakeNotes();
    Dtm().PlaceInState(dsCOMMUNICATIONSET);
    EXPECT_EQ(S_OK, idtm->PrivateDialogEnabled(VARIANT_FALSE, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_FALSE(Dtm().PrivateDialogsEnabled());
    EXPECT_EQ(S_OK, idtm->PrivateDialogEnabled(VARIANT_TRUE, &result));
    EXPECT_TRUE(Dtm().PrivateDialogsEnabled());
    const std::vector<std::string> notes = Dtm().TakeNotes();
    ASSERT_EQ(2u, notes.size());
    // VARIANT_FALSE is 0 and VARIANT_TRUE is -1, and 2 is VT_I2. Only the start of the note is
    // compared, because find has to return position 0 and the rest is left open.
    EXPECT_EQ(0u, notes[0].find("ui message 9998 0 vt 2 ")) << notes[0];
    EXPECT_EQ(0u, notes[1].find("ui message 9998 -1 vt 2 ")) << notes[1];
    const std::vector<std::string> channel = ChannelMessages(7);
    // The channel may have received other messages earlier, so only the last two are compared.
    // This check must stop the test first, as end() - 2 needs at least two entries.
    ASSERT_GE(channel.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{"9998 2 0", "9998 2 -1"}),
              std::vector<std::string>(channel.end() - 2, channel.end()));
    EXPECT_EQ(E_POINTER, idtm->PrivateDialogEnabled(VARIANT_TRUE, nullptr));
}

// ---- IDtm2 ----

// Environment2 runs the first half of the environment step, accepts FDT 1.2 and 1.2.1 frames
// only, and tells an FDT 1.2.1 frame's version to the channels (10006) before the second half.
TEST_F(DtmInformation, Environment2AcceptsFdt12And121Only) {
    struct Case {
        const char* version;
        HRESULT result;
        LONG frameVersion;
        bool secondHalf;
    };
    // frameVersion is what the DTM must hold afterwards. A refused row expects vsFDT_1_2, the
    // value set before the call, so a refusal must not store anything. In the second row the build
    // number is present and has no influence.
    const Case cases[] = {
        {"<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"0\"/>", S_OK, vsFDT_1_2, true},
        {"<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"1\" build=\"7\"/>", S_OK, vsFDT_1_2_1, true},
        {"<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"2\"/>", S_FALSE, vsFDT_1_2, false},
        {"<fdtvers:FDTVersion major=\"1\" minor=\"3\" release=\"0\"/>", S_FALSE, vsFDT_1_2, false},
        {"<fdtvers:FDTVersion major=\"2\" minor=\"2\" release=\"1\"/>", S_FALSE, vsFDT_1_2, false},
        {"<fdtvers:FDTVersion major=\"1\" minor=\"2\"/>", S_FALSE, vsFDT_1_2, false},  // no release
        {"", S_FALSE, vsFDT_1_2, false},
    };
    for (const Case& c : cases) {
        // Every row gets a new DTM, frame and set of channels. Otherwise the 10006 message of the
        // FDT 1.2.1 row would still be found in the rows after it.
        dtm_.Release();
        Create(true, vsFDT_1_2_1);
        MakeChannels();
        // Takes the version back to FDT 1.2 and removes the container. If the DTM holds
        // vsFDT_1_2_1 after the call, Environment2 must have set it from the frame's document.
        Dtm().UseFrame(u"", nullptr, vsFDT_1_2);  // as before any environment step
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(c.result, Part<IDtm2>()->Environment2(CComBSTR(kTag), frame_->Container(),
                                                         CComBSTR(FrameInfo(c.version).c_str()), &result))
            << c.version;
        EXPECT_EQ(c.result == S_OK ? VARIANT_TRUE : VARIANT_FALSE, result) << c.version;
        EXPECT_EQ(c.frameVersion, Dtm().FrameVersion()) << c.version;
        // The second note carries the version the DTM held at that moment, which shows that the
        // version is stored before the second half runs. A refused version leaves only "EnvPart1",
        // so the first half runs before the version is judged.
        const std::vector<std::string> halves =
            c.secondHalf ? std::vector<std::string>{"EnvPart1", "EnvPart2 at version " + std::to_string(c.frameVersion)}
                         : std::vector<std::string>{"EnvPart1"};
        EXPECT_EQ(halves, Dtm().TakeNotes()) << c.version;
        // The DTM connects to the frame's second event interface only for an accepted FDT 1.2.1
        // frame, although the frame object offers FDT 1.2.1 in every row.
        EXPECT_EQ(c.frameVersion == vsFDT_1_2_1, Dtm().HasEvent2Sink()) << c.version;
        bool told = false;
        // Looks through eight channels for message 10006 with a VT_I4 (3) of value 1. One hit sets
        // told, so for the other rows this proves that none of the eight got it.
        for (LONG i = 0; i < 8; ++i)
            for (const std::string& m : ChannelMessages(i)) told = told || m == "10006 3 1";
        EXPECT_EQ(c.frameVersion == vsFDT_1_2_1, told) << c.version;
    }
    // The log is read once for all rows, so this shows that a refusal was logged, not how often.
    EXPECT_NE(std::string::npos, log_.Stop().find(": !\"Frame provides unsupported FDT version!\"\r\n"));
}

TEST_F(DtmInformation, Environment2RefusesMissingArgumentsAndFailedHalves) {
    Create(true, vsFDT_1_2_1);
    CComPtr<IDtm2> idtm2 = Part<IDtm2>();
    const CComBSTR info(FrameInfo("<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"1\"/>").c_str());
    VARIANT_BOOL result = VARIANT_TRUE;
    // Each of the four arguments is left out in turn, with the others valid, so each null is seen
    // to be refused by itself.
    EXPECT_EQ(E_INVALIDARG, idtm2->Environment2(CComBSTR(kTag), frame_->Container(), info, nullptr));
    EXPECT_EQ(E_INVALIDARG, idtm2->Environment2(nullptr, frame_->Container(), info, &result));
    EXPECT_EQ(E_INVALIDARG, idtm2->Environment2(CComBSTR(kTag), nullptr, info, &result));
    EXPECT_EQ(E_INVALIDARG, idtm2->Environment2(CComBSTR(kTag), frame_->Container(), nullptr, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // No note means that the arguments are checked before the first half starts.
    EXPECT_TRUE(Dtm().TakeNotes().empty());
    // An empty tag or document is a refusal with S_FALSE, whereas a null one is an invalid
    // argument.
    EXPECT_EQ(S_FALSE, idtm2->Environment2(CComBSTR(u""), frame_->Container(), info, &result));
    EXPECT_EQ(S_FALSE, idtm2->Environment2(CComBSTR(kTag), frame_->Container(), CComBSTR(u""), &result));
    CInfoTestDtm::Answers answers;
    answers.envPart1 = E_FAIL;
    Dtm().Set(answers);
    EXPECT_EQ(S_FALSE, idtm2->Environment2(CComBSTR(kTag), frame_->Container(), info, &result));
    // The first half has to succeed again, or the call would end there and the failure of the
    // second would never be reached.
    answers.envPart1 = S_OK;
    answers.envPart2 = E_FAIL;
    Dtm().Set(answers);
    EXPECT_EQ(S_FALSE, idtm2->Environment2(CComBSTR(kTag), frame_->Container(), info, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
}

// The frame's GUI label becomes parameter 2; a document without one changes nothing and is
// still accepted.
TEST_F(DtmInformation, SetSystemGuiLabelStoresTheLabelAsParameter2) {
    Create();
    CComPtr<IDtm2> idtm2 = Part<IDtm2>();
    // Reads the label back through the parameter handler, so the test sees what was stored and not
    // just what the call returned.
    auto label = [this] {
        CComVariant value;
        Part<IxtFdtParameterHandler4>()->GetParameterValue(CComVariant(2), &value);
        return Text(value.bstrVal);
    };
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, idtm2->SetSystemGuiLabel(
                        CComBSTR(u"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><SystemGuiLabel "
                                 u"fdt:systemGuiLabel='Module &amp; 3'/></FDT>"),
                        &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    // The document holds "Module &amp; 3", so the label is stored as the parsed attribute value
    // and not as a piece of the XML text.
    EXPECT_EQ(u"Module & 3", label());
    // Set back to FALSE, so that the TRUE of the first call cannot pass for an answer of the
    // second.
    result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, idtm2->SetSystemGuiLabel(CComBSTR(u"<FDT><SystemGuiLabel/></FDT>"), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    // A SystemGuiLabel element without the attribute must not clear the label stored before.
    EXPECT_EQ(u"Module & 3", label());
    // A text that does not parse gives S_FALSE and FALSE, while null arguments give E_INVALIDARG.
    EXPECT_EQ(S_FALSE, idtm2->SetSystemGuiLabel(CComBSTR(u"<FDT"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(E_INVALIDARG, idtm2->SetSystemGuiLabel(nullptr, &result));
    EXPECT_EQ(E_INVALIDARG, idtm2->SetSystemGuiLabel(CComBSTR(u"<FDT/>"), nullptr));
}

// ---- IDtmInformation::GetInformation ----

// The language list of the first device type is the translation's; the second keeps its own.
// An FDT 1.2 frame's document never gets external documents.
TEST_F(DtmInformation, GetInformationListsTheTranslationsLanguagesInTheFirstDeviceType) {
    Create();
    CComPtr<IDtmInformation> information = Part<IDtmInformation>();
    Dtm().PlaceInState(dsCONFIGURED);
    CComBSTR document;
    ASSERT_EQ(S_OK, information->GetInformation(&document));
    // In type A the languages 1033 and 1031 replace the 1036 of the resource; type B keeps its
    // 1036. The line breaks after the XML declaration and at the end are not in the resource
    // either: they come from writing the parsed document out again.
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\r\n<FDT xmlns=\"x-schema:DTMInformationSchema.xml\" "
              u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmInfo><FDTVersion major=\"1\" minor=\"2\"/>"
              u"<DtmDeviceTypes><fdt:DtmDeviceType dtmDevTypeID=\"A\"><fdt:SupportedLanguages>"
              u"<fdt:LanguageId languageId=\"1033\"/><fdt:LanguageId languageId=\"1031\"/></fdt:SupportedLanguages>"
              u"</fdt:DtmDeviceType><fdt:DtmDeviceType dtmDevTypeID=\"B\"><fdt:SupportedLanguages>"
              u"<fdt:LanguageId languageId=\"1036\"/></fdt:SupportedLanguages></fdt:DtmDeviceType></DtmDeviceTypes>"
              u"</DtmInfo></FDT>\r\n",
              document.View());
    // The DTM notes each request for documents, icons or bitmaps, so an empty list shows that it
    // was not even asked for them.
    EXPECT_TRUE(Dtm().TakeNotes().empty());
}

// For an FDT 1.2.1 frame the device types' external documents go into their DtmDocuments, the
// icons just before it and the bitmaps just after it.
TEST_F(DtmInformation, GetInformationInsertsExternalDocumentsForFdt121Frames) {
    Create(true, vsFDT_1_2_1);
    CInfoTestDtm::Answers answers;
    // Each fragment declares the fdt prefix itself, so that it can be parsed on its own before it
    // is inserted. The declaration remains in the result, which is why the expected text repeats
    // it on every inserted element.
    answers.documents = u"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"Manual\"/>";
    answers.icons = u"<fdt:DeviceIcon xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"/>";
    answers.bitmaps = u"<fdt:DeviceBitmap xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"/>";
    Dtm().Set(answers);
    Dtm().PlaceInState(dsNEWENABLED);
    CComBSTR document;
    ASSERT_EQ(S_OK, Part<IDtmInformation>()->GetInformation(&document));
    // The order of the requests is not the order in the document: for each type the DTM is asked
    // for documents, bitmaps, then icons, while the output has icons, documents, bitmaps. The
    // second type has no id and is asked for with an empty one.
    EXPECT_EQ((std::vector<std::string>{"documents of 'A'", "bitmaps of 'A'", "icons of 'A'", "documents of ''",
                                        "bitmaps of ''", "icons of ''"}),
              Dtm().TakeNotes());
    const std::u16string declared = u" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"";
    const std::u16string inserted = u"<fdt:DeviceIcon" + declared + u"/><fdt:DtmDocuments><fdt:DtmDocument" + declared +
                                    u" label=\"Manual\"/></fdt:DtmDocuments><fdt:DeviceBitmap" + declared + u"/>";
    // The second device type gets the same three fragments, but its language list stays empty
    // because the translation's languages go into the first type only.
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\r\n<FDT xmlns=\"x-schema:DTMInformationSchema.xml\"" + declared +
                  u"><DtmInfo><FDTVersion major=\"1\" minor=\"2\" release=\"1\"/><DtmDeviceTypes><fdt:DtmDeviceType "
                  u"dtmDevTypeID=\"A\"><fdt:SupportedLanguages><fdt:LanguageId languageId=\"1033\"/><fdt:LanguageId "
                  u"languageId=\"1031\"/></fdt:SupportedLanguages>" +
                  inserted + u"</fdt:DtmDeviceType><fdt:DtmDeviceType><fdt:SupportedLanguages/>" + inserted +
                  u"</fdt:DtmDeviceType></DtmDeviceTypes></DtmInfo></FDT>\r\n",
              document.View());
}

// A DTM that lists external documents: its GetInformation carries the toolkit's fragments, each
// device type those of its own and those of every type (the loaded fragment keeps no text node
// of white space alone).
TEST_F(DtmInformation, GetInformationCarriesTheListedDocuments) {
    Create(true, vsFDT_1_2_1);
    // The manual names device type A and must appear there alone. The icon below leaves
    // m_bsDevTypeId unset, which makes it count for every device type.
    SxtFDT_ExtDocument manual;
    manual.m_bsLabel = u"Manual & more";
    manual.m_nClassification = 2;
    manual.m_nKind = 2;
    manual.m_bsPath = u"http://host/manual.pdf";
    manual.m_bsDevTypeId = u"A";
    SxtFDT_ExtDocument icon;
    icon.m_nKind = 5;
    icon.m_nGraphicState = 1;
    icon.m_bsPath = u"http://host/device.ico";
    Dtm().ListDocuments({manual, icon});
    Dtm().PlaceInState(dsNEWENABLED);
    CComBSTR document;
    ASSERT_EQ(S_OK, Part<IDtmInformation>()->GetInformation(&document));
    const std::u16string declared = u" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"";
    const std::u16string iconXml =
        u"<fdt:DeviceIcon" + declared + u" deviceGraphicState=\"device\" path=\"http://host/device.ico\"/>";
    // Shows how the fields are written: the ampersand is escaped, classification 2 becomes its
    // name, and the fields the test leaves unset appear as an empty help and language 0 instead of
    // being left out.
    const std::u16string manualXml = u"<fdt:DtmDocument" + declared +
                                     u" label=\"Manual &amp; more\" help=\"\" documentClassification=\"technicalDocumentation\""
                                     u" documentLanguageId=\"0\"><fdt:DocumentUrl url=\"http://host/manual.pdf\"/>"
                                     u"</fdt:DtmDocument>";
    // Both types carry the icon just before DtmDocuments. The second has an empty DtmDocuments,
    // since the manual belongs to A.
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\r\n<FDT xmlns=\"x-schema:DTMInformationSchema.xml\"" + declared +
                  u"><DtmInfo><FDTVersion major=\"1\" minor=\"2\" release=\"1\"/><DtmDeviceTypes><fdt:DtmDeviceType "
                  u"dtmDevTypeID=\"A\"><fdt:SupportedLanguages><fdt:LanguageId languageId=\"1033\"/><fdt:LanguageId "
                  u"languageId=\"1031\"/></fdt:SupportedLanguages>" +
                  iconXml + u"<fdt:DtmDocuments>" + manualXml + u"</fdt:DtmDocuments></fdt:DtmDeviceType>"
                  u"<fdt:DtmDeviceType><fdt:SupportedLanguages/>" + iconXml +
                  u"<fdt:DtmDocuments/></fdt:DtmDeviceType></DtmDeviceTypes></DtmInfo></FDT>\r\n",
              document.View());
}

// Without a translation the document is the resource's text as it stands; a first device type
// without a language list leaves the document as it is, and so does a refused state or a missing
// resource give no document at all.
TEST_F(DtmInformation, GetInformationWithoutTranslationOrLanguageList) {
    Create(false);
    CComPtr<IDtmInformation> information = Part<IDtmInformation>();
    CComBSTR document;
    Dtm().PlaceInState(dsEXISTINGCREATED);
    EXPECT_EQ(S_FALSE, information->GetInformation(&document));
    Dtm().PlaceInState(dsRUNNING);
    EXPECT_EQ(E_INVALIDARG, information->GetInformation(nullptr));
    ASSERT_EQ(S_OK, information->GetInformation(&document));
    // Equal to the resource character for character. The line breaks that writing a parsed
    // document adds are absent, so the text is handed out without that step.
    EXPECT_EQ(std::string(kInfo12), Narrow(document.View()));

    dtm_.Release();
    Create(true);
    Dtm().PlaceInState(dsRUNNING);
    // Attached after the DTM was made, so this works only because the document is looked up during
    // GetInformation. The same holds for the detached table further down.
    xt::AttachResources(xt::ThisModule(), &kWithoutLanguagesTable);
    // Needed before the variable is used again: taking the address of a CComBSTR that still holds
    // a string would let the call overwrite it without freeing it.
    document.Empty();
    ASSERT_EQ(S_OK, Part<IDtmInformation>()->GetInformation(&document));
    EXPECT_EQ(std::string(kInfoWithoutLanguages), Narrow(document.View()));
    xt::AttachResources(xt::ThisModule(), nullptr);
    document.Empty();
    // A missing resource is an error, E_FAIL, whereas a state that does not allow the call gives
    // S_FALSE.
    EXPECT_EQ(E_FAIL, Part<IDtmInformation>()->GetInformation(&document));
}

// ---- services of the base ----

TEST_F(DtmInformation, ToolkitMessagesInTheDtmsLanguageElseInEnglish) {
    Create();
    // The texts are compared exactly, including their spelling and the line break in 3001. They
    // are what the DTM gives before any language is chosen.
    const std::pair<DWORD, const char*> messages[] = {
        {1009, "UploadRequest failed, because DTM is not online!"},
        {1010, "DownloadRequest failed, because DTM is not online!"},
        {1011, "UnlockDataSet failed. Please clean up the database!"},
        {2001, "An error occurred during IDtmParameter::SetParameters"},
        {2002, "There are invalid parameters in the data set"},
        {2003, "Error occured during lock of DTM data set"},
        {2004, "Unable to unlock DTM data set"},
        {3001, "There are active connections to the DTM.\nShall they be terminated now?"},
        {3002, "DTM Warning"},
        {6001, "DTM is forced to shutdown. There are ActiveX open. Discard all changes?"},
        {6002, "Release DTM"},
    };
    for (const auto& [id, text] : messages) {
        CComBSTR message;
        EXPECT_EQ(S_OK, Dtm().TranslateBaseDtmMessage(id, &message)) << id;
        EXPECT_EQ(text, Narrow(message.View())) << id;
    }
    CComBSTR none(u"old");
    none.Empty();
    // An unknown id is not an error: the call returns S_OK and the string stays null.
    EXPECT_EQ(S_OK, Dtm().TranslateBaseDtmMessage(7, &none));
    EXPECT_EQ(nullptr, none.m_str);
    EXPECT_EQ(E_POINTER, Dtm().TranslateBaseDtmMessage(1009, nullptr));
    SwitchTo(1031);
    CComBSTR german;
    EXPECT_EQ(S_OK, Dtm().TranslateBaseDtmMessage(1009, &german));
    // 1009 has a German text, compared in wide form because of its umlaut. 1010, asked for next,
    // has none and falls back to English, so the choice is made message by message.
    EXPECT_EQ(u"UploadRequest nicht m\u00F6glich: der DTM ist nicht online!", german.View());
    CComBSTR english;
    EXPECT_EQ(S_OK, Dtm().TranslateBaseDtmMessage(1010, &english));
    EXPECT_EQ(u"DownloadRequest failed, because DTM is not online!", english.View());
}

TEST_F(DtmInformation, DocumentClassificationNames) {
    Create(false);
    // The last two rows lie on either side of the known range 1 to 4. They must give an empty
    // string, not null and not the name of a neighbour.
    const std::pair<int, const char16_t*> names[] = {{1, u"help"},
                                                     {2, u"technicalDocumentation"},
                                                     {3, u"orderingInformation"},
                                                     {4, u"miscellaneous"},
                                                     {0, u""},
                                                     {7, u""}};
    for (const auto& [number, name] : names) {
        CComBSTR text;
        // The function returns a BSTR that the caller owns. Attach takes it over without copying,
        // and text frees it at the end of each pass.
        text.Attach(Dtm().GetDocumentClassificationName(number));
        ASSERT_NE(nullptr, text.m_str) << number;
        EXPECT_EQ(std::u16string_view(name), text.View()) << number;
    }
}

}  // namespace
}  // namespace xt::test
