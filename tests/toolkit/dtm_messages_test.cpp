// What a DTM takes from its companions and the frame: private messages by number, parameter
// documents, the user level, the frame's parameter changes, and the data-set lock.
#include "dtm_lifecycle_fixture.h"
#include "platform/safearray.h"
#include "test_user_interface.h"

namespace xt::test {
namespace {

CComVariant ArrayOf(std::vector<CComVariant> items) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) SafeArrayPutElement(psa, &i, &items[i]);
    CComVariant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = psa;
    return v;
}

class MessagesTest : public LifecycleTest {
protected:

    HRESULT Message(const VARIANT& id, const VARIANT& data = CComVariant()) {
        CComPtr<IxtFdtDtmEvents> events;
        dtm_->QueryInterface(IID_IxtFdtDtmEvents, reinterpret_cast<void**>(&events));
        return events->DtmMessage(id, data);
    }
};

// Every id of the table: how it is answered and what it set off. The id may come as any type
// that converts to a DWORD.
TEST_F(MessagesTest, EachMessageIdIsHandledAsItsRowSays) {
    Configured(vsFDT_1_2);
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());  // no client: going online
    Dtm().SetDTMState(dsONLINE);
    Dtm().TakeNotes();
    SProgressEvent progress;
    progress.m_bsTitle = u"Scan";
    progress.m_nPercent = 40;
    progress.m_bShow = true;
    CComVariant packedProgress;
    ASSERT_TRUE(progress.ToVariant(&packedProgress));
    struct Row {
        CComVariant id;
        CComVariant data;
        HRESULT expected;
        const char* what;
    };
    const Row rows[] = {
        {CComVariant(4), CComVariant(), S_OK, "lock the data set (id as VT_I4)"},
        {CComVariant(u"9"), CComVariant(1024u, VT_UI4), S_OK, "cyclic read done (id as text)"},
        {CComVariant(16u, VT_UI4), CComVariant(u"50% of %s done"), S_OK, "error shown verbatim"},
        {CComVariant(17u, VT_UI4), CComVariant(u"INVOKE-1"), S_OK, "application closed"},
        {CComVariant(19u, VT_UI4), CComVariant(u"HartCommChannel1"), S_OK, "channel changed"},
        {CComVariant(48u, VT_UI4), CComVariant(0), S_OK, "cancel flag from a number"},
        {CComVariant(48u, VT_UI4), CComVariant(u"maybe"), DISP_E_TYPEMISMATCH, "cancel flag that does not convert"},
        {CComVariant(2u, VT_UI4), CComVariant(u"INVOKE-2"), S_OK, "dynamic parameters cleared"},
        {CComVariant(3u, VT_UI4), CComVariant(u"INVOKE-2"), E_FAIL, "dynamic parameters of a closed interface"},
        {CComVariant(18u, VT_UI4), packedProgress, S_OK, "progress, shown by a worker"},
        {CComVariant(18u, VT_UI4), CComVariant(u"not a record"), E_FAIL, "progress that does not unpack"},
        // Handed to the DTM thread (which refuses the second while the first is pending).
        {CComVariant(49u, VT_UI4), CComVariant(u"INVOKE-3"), S_OK, "upload request"},
        {CComVariant(50u, VT_UI4), CComVariant(), S_OK, "download request"},
        {CComVariant(51u, VT_UI4), CComVariant(), S_OK, "upload of the data set (no parameter to read)"},
        {CComVariant(67u, VT_UI4), CComVariant(9), S_OK, "state reached"},
        {CComVariant(10004u, VT_UI4), CComVariant(u"plain %d text"), S_OK, "error text"},
        {CComVariant(10004u, VT_UI4), CComVariant(7), E_UNEXPECTED, "error text that is no text"},
        {CComVariant(10005u, VT_UI4), CComVariant(u"x"), E_UNEXPECTED, "progress array that is no array"},
        {CComVariant(10005u, VT_UI4), ArrayOf({CComVariant(short(5)), CComVariant(u"t")}), DISP_E_BADINDEX,
         "progress array of two elements"},
        {CComVariant(10005u, VT_UI4), ArrayOf({CComVariant(5), CComVariant(u"t"), CComVariant(true)}), E_UNEXPECTED,
         "progress array with a percent of the wrong type"},
        {CComVariant(5u, VT_UI4), CComVariant(), S_FALSE, "unknown id 5"},
        {CComVariant(20u, VT_UI4), CComVariant(), S_FALSE, "unknown id 20"},
        {CComVariant(u"no number"), CComVariant(), DISP_E_TYPEMISMATCH, "id that does not convert"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.expected, Message(row.id, row.data)) << row.what;

    // The upload request runs on the DTM thread, which holds the data set while it reads.
    WaitUntil([&] { return Dtm().DataSetLockCount() == 1u; });
    EXPECT_EQ(1u, Dtm().DataSetLockCount());
    EXPECT_TRUE(Dtm().DataSetLocked());
    EXPECT_EQ(1u, Frame().CallsOf("LockDataSet").size());
    std::vector<std::u16string> errors;
    for (const FrameCall& c : WaitFor("OnChannelFunctionChanged")) EXPECT_EQ(u"HartCommChannel1", c.args[1]);
    EXPECT_EQ(u"INVOKE-1", WaitFor("OnApplicationClosed").at(0).args[0]);
    auto heard = [this](const std::u16string& text) {
        for (const FrameCall& c : Frame().CallsOf("OnErrorMessage"))
            if (c.args[1] == text) return true;
        return false;
    };
    WaitUntil([&] { return heard(u"50% of %s done") && heard(u"plain %d text"); });
    for (const FrameCall& c : Frame().CallsOf("OnErrorMessage")) errors.push_back(c.args[1]);
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), u"50% of %s done"));
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), u"plain %d text"));
    bool reached67 = false;
    for (const StateReached& r : Dtm().WaitForStateReached(0)) reached67 |= r.messageId == 67 && r.previousState == 9;
    EXPECT_TRUE(reached67);

    const FrameCall shown = WaitFor("OnProgress").at(0);
    EXPECT_EQ(u"Scan", shown.args[1]);
    EXPECT_EQ(u"40", shown.args[2]);
    EXPECT_TRUE(xt::dtm::WaitForWorkerThreads(5000));

    const std::string trace = log_.Stop();
    EXPECT_NE(std::string::npos, trace.find("SafeArrayGetElement(psa, &lIndex, &vTemp)"));
}

// A parameter document: the tag and the protocol part first, then the exported variables, all
// checked before any is written.
class ParameterSettingTest : public MessagesTest {
protected:
    void SetUp() override {
        MessagesTest::SetUp();
        ASSERT_EQ(S_OK, Dtm().InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR)));
        // Exported parameters: Gain as a display text, Mode as an fdt:Variant, Locked read-only.
        Dtm().AddRangeParameter(&Dtm().Collection(), 0, 2001, -1, "Gain", 0, VT_I4, 0, 100, 10, 10, 1, PS_DEFAULT, 1,
                                0, nullptr, 1);
        Dtm().AddRangeParameter(&Dtm().Collection(), 0, 2002, -1, "Mode", 0, VT_UI1, 0, 3, 1, 1, 1, PS_DEFAULT, 1, 0,
                                nullptr, 2);
        Dtm().AddRangeParameter(&Dtm().Collection(), 0, 2003, -1, "Locked", 0, VT_I4, 0, 100, 0, 0, 1, 0x10, 1, 0,
                                nullptr, 1);
    }
    HRESULT Apply(const std::u16string& variables) {
        const std::u16string doc =
            u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"PLANT-7\">"
            u"<ExportedVariables><fdt:DtmVariables>" +
            variables + u"</fdt:DtmVariables></ExportedVariables></DtmDevice></FDT>";
        CComPtr<IXMLDOMDocument2> parsed;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Dtm().LoadXMLDocument(CComBSTR(doc.c_str()), &parsed, &loaded));
        if (!loaded) return E_UNEXPECTED;
        return Dtm().DoParameterSetting(parsed);
    }
    std::string Value(DWORD id) {
        CComVariant v, text;
        Dtm().GetParamValue(id, &v);
        VariantChangeType(&text, &v, 0, VT_BSTR);
        return text.vt == VT_BSTR ? std::string(text.bstrVal, text.bstrVal + SysStringLen(text.bstrVal)) : "?";
    }
    static std::u16string Display(const char16_t* name, const char16_t* value) {
        return std::u16string(u"<fdt:DtmVariable name=\"") + name + u"\"><fdt:Value><fdt:Display string=\"" + value +
               u"\"/></fdt:Value></fdt:DtmVariable>";
    }
};

TEST_F(ParameterSettingTest, ValidVariablesAreAllWritten) {
    CTestCommClient& client = UseClient();
    EXPECT_EQ(S_OK, Apply(Display(u"Gain", u"42") +
                          u"<fdt:DtmVariable name=\"Mode\"><fdt:Value><fdt:Variant xmlns:fdt=\"x-schema:"
                          u"FDTDataTypesSchema.xml\" dataType=\"byte\"><fdt:NumberData number=\"3\"/></fdt:Variant>"
                          u"</fdt:Value></fdt:DtmVariable>"));
    EXPECT_EQ("PLANT-7", Value(1));
    EXPECT_EQ("42", Value(2001));
    EXPECT_EQ("3", Value(2002));
    EXPECT_EQ(std::vector<std::string>{"protocol"}, client.Calls());
}

// One bad variable (out of range, read-only, not convertible, unknown, twice) leaves every
// exported variable as it was; the tag, written first, stays written.
TEST_F(ParameterSettingTest, OneBadVariableLeavesEveryVariableUnchanged) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"out of range", Display(u"Gain", u"42") + Display(u"Mode", u"9")},
        {"read-only", Display(u"Gain", u"42") + Display(u"Locked", u"5")},
        {"not a number", Display(u"Gain", u"42") + Display(u"Mode", u"high")},
        {"unknown name", Display(u"Gain", u"42") + Display(u"Nothing", u"1")},
        {"twice", Display(u"Gain", u"42") + Display(u"Gain", u"43")},
    };
    for (const auto& [what, variables] : cases) {
        Dtm().SetParamValue(1, CComVariant(u"OLD"));
        EXPECT_EQ(E_FAIL, Apply(variables)) << what;
        EXPECT_EQ("10", Value(2001)) << what;
        EXPECT_EQ("1", Value(2002)) << what;
        EXPECT_EQ("PLANT-7", Value(1)) << what;
    }
    // A refused protocol part stops before the variables.
    UseClient().Set({.protocolTaken = VARIANT_FALSE});
    EXPECT_EQ(E_FAIL, Apply(Display(u"Gain", u"42")));
    EXPECT_EQ("10", Value(2001));
    EXPECT_NE(std::string::npos, log_.Stop().find("lenVariableList == lVecSize"));
}

// The user level clears the editable bit of parameters above it, tells the user interfaces, and
// an unknown text keeps the level; a level that is no text is refused.
TEST_F(MessagesTest, TheUserLevelGatesEditingAndIsBroadcast) {
    CParamCollection& coll = Dtm().Collection();
    Dtm().AddRangeParameter(&coll, 0, 3001, -1, "Expert", 0, VT_I4, 0, 9, 0, 0, 1, PS_DEFAULT, 8);
    Dtm().AddRangeParameter(&coll, 0, 3002, -1, "Service", 0, VT_I4, 0, 9, 0, 0, 1, PS_DEFAULT, 4);
    auto editable = [&coll](DWORD id) {
        ParInfo info;
        coll.GetParInfo(id, &info);
        return (info.m_dwStatus & PS_OFFLINEWRITE) != 0;
    };
    Dtm().TakeNotes();
    EXPECT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"maintenance")));
    EXPECT_EQ(4u, Dtm().UserLevel());
    EXPECT_FALSE(editable(3001));
    EXPECT_TRUE(editable(3002));  // its minimum is the user's level
    EXPECT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"Operator")));  // case matters: unknown, kept
    EXPECT_EQ(4u, Dtm().UserLevel());
    EXPECT_EQ((std::vector<std::string>{"ui message 9988 4", "ui message 9988 4"}), Dtm().TakeNotes());
    EXPECT_EQ(E_INVALIDARG, Dtm().CheckUserLevel(CComVariant(8)));
    EXPECT_EQ(4u, Dtm().UserLevel());
    EXPECT_TRUE(Dtm().TakeNotes().empty());
    EXPECT_EQ(S_OK, Dtm().CheckOperationPhase(CComVariant(u"service")));
    EXPECT_EQ(S_OK, Dtm().CheckOperationPhase(CComVariant(u"Runtime")));
    EXPECT_EQ(8u, Dtm().OperationPhase());
}

// The frame's lock: one lock at the frame for many users; given back once no user is left and
// the data set is stored; refused by the frame it only counts.
TEST_F(MessagesTest, TheDataSetLockIsCountedAndGivenBackOnceStored) {
    MakeFrame();
    Dtm().UseFrame(kTag, Frame().Container(), vsFDT_1_2);
    Dtm().UseStorageState(1);  // changed, not yet stored
    EXPECT_EQ(S_OK, Dtm().LockDataSet(true));
    EXPECT_EQ(S_OK, Dtm().LockDataSet(true));
    EXPECT_EQ(1u, Frame().CallsOf("LockDataSet").size());
    EXPECT_EQ(2u, Dtm().DataSetLockCount());
    EXPECT_EQ(S_OK, Dtm().UnlockDataSet());
    EXPECT_EQ(S_OK, Dtm().UnlockDataSet());
    EXPECT_TRUE(Dtm().DataSetLocked());  // held back until the data set is stored
    EXPECT_TRUE(Frame().CallsOf("UnlockDataSet").empty());
    Dtm().UseStorageState(0);
    EXPECT_EQ(S_OK, Dtm().UnlockDataSetAtFrame());
    EXPECT_FALSE(Dtm().DataSetLocked());
    EXPECT_EQ(1u, Frame().CallsOf("UnlockDataSet").size());
    EXPECT_EQ(E_UNEXPECTED, Dtm().UnlockDataSet());

    // A frame that refuses: the user is counted, nothing is held, nothing given back.
    Frame().SetAnswer("LockDataSet", S_OK, VARIANT_FALSE);
    EXPECT_EQ(S_OK, Dtm().LockDataSet(true));
    EXPECT_FALSE(Dtm().DataSetLocked());
    EXPECT_EQ(S_OK, Dtm().UnlockDataSet());
    EXPECT_EQ(1u, Frame().CallsOf("UnlockDataSet").size());

    // A frame that will not give the lock back shows message 1011 (the toolkit's own text, no
    // translation having one) and the DTM lets go anyway.
    Frame().SetAnswer("LockDataSet", S_OK, VARIANT_TRUE);
    Frame().SetAnswer("UnlockDataSet", S_OK, VARIANT_FALSE);
    EXPECT_EQ(S_OK, Dtm().LockDataSet(true));
    EXPECT_EQ(E_FAIL, Dtm().UnlockDataSet());
    EXPECT_FALSE(Dtm().DataSetLocked());
    ASSERT_EQ(1u, Frame().CallsOf("OnErrorMessage").size());
    EXPECT_EQ(u"UnlockDataSet failed. Please clean up the database!", Frame().CallsOf("OnErrorMessage")[0].args[1]);
}

// Another party's lock: the DTM's users are counted without asking the frame, and the user
// interfaces stop editing; when it ends, a registered user interface gets the lock at once.
TEST_F(MessagesTest, AnotherPartysLockAndItsEnd) {
    MakeFrame();
    Dtm().UseFrame(kTag, Frame().Container(), vsFDT_1_2);
    CComPtr<IFdtEvents> events;
    dtm_->QueryInterface(IID_IFdtEvents, reinterpret_cast<void**>(&events));
    Dtm().TakeNotes();
    EXPECT_EQ(S_OK, events->OnLockDataSet(CComBSTR(kTag), nullptr));
    EXPECT_EQ(S_OK, Message(CComVariant(4u, VT_UI4)));
    EXPECT_TRUE(Frame().CallsOf("LockDataSet").empty());
    EXPECT_EQ(1u, Dtm().DataSetLockCount());
    EXPECT_EQ(E_POINTER, events->OnUnlockDataSet(CComBSTR(kTag), nullptr, nullptr));
    VARIANT_BOOL vb = VARIANT_FALSE;
    CComPtr<TestUserInterface> ui = MakeUserInterface();
    ASSERT_EQ(S_OK, ui->Register(dtm_, u"UI-1"));  // told the data-set state (9999)
    EXPECT_EQ(S_OK, events->OnUnlockDataSet(CComBSTR(kTag), nullptr, &vb));
    EXPECT_EQ(VARIANT_TRUE, vb);
    EXPECT_TRUE(Dtm().DataSetLocked());
    EXPECT_EQ((std::vector<std::string>{"ui message 9993 0", "ui message 9993 0", "ui message 9999 0",
                                        "ui message 9993 -1"}),
              Dtm().TakeNotes());
}

// Uploading the data set needs the DTM online: outside it nothing is locked.
TEST_F(MessagesTest, UploadDataSetOutsideOnlineFailsWithoutLocking) {
    MakeFrame();
    Dtm().UseFrame(kTag, Frame().Container(), vsFDT_1_2);
    Dtm().PlaceInState(dsCONFIGURED);
    EXPECT_EQ(E_FAIL, Dtm().UploadDataSet(CComVariant()));
    EXPECT_TRUE(Frame().CallsOf("LockDataSet").empty());
    EXPECT_EQ(0u, Dtm().DataSetLockCount());
    EXPECT_EQ(S_OK, Message(CComVariant(48u, VT_UI4), CComVariant(true)));
    Dtm().PlaceInState(dsONLINE);
    EXPECT_EQ(E_ABORT, Dtm().UploadDataSet(CComVariant()));  // cancelled before it starts
    EXPECT_TRUE(Frame().CallsOf("LockDataSet").empty());
}

// The frame's parameter-changed document: its channel collection reaches the channels; a
// document without either part changes nothing.
TEST_F(MessagesTest, AParameterChangedDocumentReachesTheChannels) {
    MakeFrame();
    NewDataSet();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitNew());
    for (int i = 2; i <= 8; ++i)
        Frame().SetChildNodes(std::u16string(kTag) + u"/HartCommChannel" + char16_t(u'0' + i),
                              u"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>");
    CComPtr<IFdtEvents> events;
    dtm_->QueryInterface(IID_IFdtEvents, reinterpret_cast<void**>(&events));
    EXPECT_EQ(S_OK, events->OnParameterChanged(CComBSTR(kTag), CComBSTR(u"<OnParameterChangedDocument/>")));
    EXPECT_EQ(S_FALSE, events->OnParameterChanged(CComBSTR(kTag), CComBSTR(u"<not closed")));
    EXPECT_EQ(S_OK, events->OnParameterChanged(
                        CComBSTR(kTag), CComBSTR(u"<OnParameterChangedDocument><ChannelCollection> "
                                                 u"<Channel name =\"HartCommChannel1\" clsid =\""
                                                 u"C4C30B86-99D3-4776-A69D-B6741EF509CC\"> </Channel> "
                                                 u"</ChannelCollection></OnParameterChangedDocument>")));
    DWORD count = 0;
    Dtm().Channels().GetCount(&count);
    EXPECT_EQ(1, count);  // the channels the document does not name are gone
    // The values part goes to the parameter handler's import.
    EXPECT_EQ(S_OK, events->OnParameterChanged(
                        CComBSTR(kTag), CComBSTR(u"<OnParameterChangedDocument><PARAMETERS> \r\n<Parameter id=\"1033\" "
                                                 u"name=\"Expansion\" type=\"VT_UI1\" value=\"4\"/></PARAMETERS>"
                                                 u"</OnParameterChangedDocument>")));
    CComVariant expansion;
    Dtm().GetParamValue(1033, &expansion);
    EXPECT_EQ(CComVariant(BYTE(4)), expansion);
}

}  // namespace
}  // namespace xt::test
