// The DTM's parameter documents and online parameter requests as the frame makes them: the
// parameter document with and without exported variables, a frame's document applied under the
// data-set lock, the upload, download and cancel requests with the online wait, the audit event
// of a changed value and a parameter's documentation line.
#include <algorithm>

#include "audit_events.h"
#include "dtm_lifecycle_fixture.h"
#include "param_test_owner.h"
#include "variant_text.h"
#include "xtfdt_parameterdocumentation.h"

namespace xt::test {
namespace {

constexpr const char16_t* kDocumentsInvokeId = u"5A0C9E2B-1D47-4F38-A6B1-7E3D2C0F9A84";

class ParameterDocumentsTest : public LifecycleTest {
protected:
    HRESULT GetParameters(CComBSTR& out) {
        return OnFrame([&] { return Dtm().GetParameters(nullptr, &out.m_str); });
    }
    std::pair<HRESULT, VARIANT_BOOL> SetParameters(const std::u16string& doc) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = OnFrame([&] { return Dtm().SetParameters(nullptr, CComBSTR(doc.c_str()), &vb); });
        return {hr, vb};
    }
    using Request = HRESULT (CTestModuleDtm::*)(BSTR, BSTR, VARIANT_BOOL*);
    std::pair<HRESULT, VARIANT_BOOL> Transfer(Request request) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr =
            OnFrame([&] { return (Dtm().*request)(CComBSTR(kDocumentsInvokeId), CComBSTR(u"/FDT"), &vb); });
        return {hr, vb};
    }
    // Waits until the DTM thread and the frame-event thread have handed on what was queued.
    void Drain() {
        Dtm().SetInterfacePointer(ETM_SET_FRAME, Frame().Container());
        Frame().WaitForCalls(Frame().Calls().size() + 1, 200);
    }
    // The frame's error messages but those of the set-up (schemas this test does not have).
    std::vector<std::u16string> ErrorMessages() {
        std::vector<std::u16string> texts;
        for (const FrameCall& c : Frame().CallsOf("OnErrorMessage"))
            if (c.args[1].rfind(u"::InitializeSchemaCache", 0) != 0) texts.push_back(c.args[1]);
        return texts;
    }
    DWORD DataSetState() {
        DWORD state = 99;
        Dtm().GetDataSetState(&state);
        return state;
    }
    // A parameter the document exports: kind 1 a display text, 2 an fdt:Variant.
    void Export(DWORD id, const char* name, VARTYPE vt, CComVariant value, DWORD kind, const char16_t* group,
                DWORD status = PS_DEFAULT, DWORD mode = PARMODE_DTM) {
        ParInfo p = TestRecord(id, vt, value, status, TRUE, mode, name);
        p.m_bsParID = name;
        p.m_dwItemFlags = kind;
        p.m_bsUserText = group;
        ASSERT_EQ(S_OK, Dtm().AddParam(p));
    }
};

// Without exported variables the document is exactly the filled template: storage and data-set
// state, the device type, the tag escaped, the channel references, a space for the protocol part.
TEST_F(ParameterDocumentsTest, WithoutExportedVariablesTheDocumentIsTheFilledTemplate) {
    Configured(vsFDT_1_2);
    Dtm().SetParamValue(1, CComVariant(u"Line <3> & \"B\""));
    CComBSTR channels;
    ASSERT_EQ(S_OK, Dtm().PrepareXmlChannelRefs(&channels.m_str));
    ASSERT_GT(channels.Length(), 0u);
    CComBSTR document;
    ASSERT_EQ(S_OK, GetParameters(document));
    const std::u16string expected =
        u"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t="
        u"\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"transient\" \tfdt:dataSetState\t=\"default\"> \t" +
        std::u16string(Dtm().DeviceType()) + u" \t<DtmDevice fdt:tag=\"Line &lt;3&gt; &amp; &quot;B&quot;\"> \t" +
        std::u16string(channels.m_str) + u"\t \t</DtmDevice> </FDT> ";
    EXPECT_EQ(expected, std::u16string(document.m_str));

    Dtm().PlaceInState(dsRUNNING);
    CComBSTR none;
    EXPECT_EQ(S_FALSE, GetParameters(none));
    EXPECT_EQ(nullptr, none.m_str);
    EXPECT_EQ(E_INVALIDARG, Dtm().GetParameters(nullptr, nullptr));
}

// Exported variables go under ExportedVariables in groups nested by their group paths ("Scan"
// and "Scan/Settings" share Scan); rights follow the kind of parameter; a display text is
// escaped once; a parameter that is not readable, or of kind 3, is not counted.
TEST_F(ParameterDocumentsTest, ExportedVariablesAreFiledInTheirGroups) {
    Configured(vsFDT_1_2);
    Dtm().SetParamValue(1, CComVariant(u"T1"));
    Export(2001, "Gain", VT_I4, CComVariant(10), 1, u"Scan/Settings");
    Export(2002, "Mode", VT_UI1, CComVariant(BYTE{3}), 2, u"Scan");
    Export(2003, "Label", VT_BSTR, CComVariant(u"a&b"), 1, u"");
    Export(2004, "Level", VT_UI4, CComVariant(5u), 1, u"A.B", PS_DEVICEREAD, PARMODE_DEVICE);
    Export(2005, "Hidden", VT_I4, CComVariant(1), 1, u"", PS_OFFLINEWRITE);
    Export(2006, "Odd", VT_I4, CComVariant(1), 3, u"A/C");
    CComBSTR document;
    ASSERT_EQ(S_OK, GetParameters(document));
    const std::u16string text(document.m_str);
    const std::u16string::size_type at = text.find(u"<ExportedVariables");
    ASSERT_NE(std::u16string::npos, at) << Utf8(document);
    const std::u16string exported = text.substr(at, text.find(u"</ExportedVariables>") + 20 - at);
    const std::u16string expected =
        u"<ExportedVariables>"
        u"<fdt:DtmVariables name=\"ExportedVariables\">"
        u"<fdt:DtmVariables name=\"Scan\"><fdt:DtmVariables name=\"Settings\">"
        u"<fdt:DtmVariable name=\"Gain\" descriptor=\"Gain\"><fdt:Value readAccess=\"1\" writeAccess=\"1\">"
        u"<fdt:Display string=\"10\"/></fdt:Value></fdt:DtmVariable></fdt:DtmVariables>"
        u"<fdt:DtmVariable name=\"Mode\" descriptor=\"Mode\"><fdt:Value readAccess=\"1\" writeAccess=\"1\">"
        u"<fdt:Variant xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dataType=\"byte\"><fdt:NumberData "
        u"number=\"3\"/></fdt:Variant></fdt:Value></fdt:DtmVariable>"
        u"</fdt:DtmVariables>"
        u"<fdt:DtmVariable name=\"Label\" descriptor=\"Label\"><fdt:Value readAccess=\"1\" writeAccess=\"1\">"
        u"<fdt:Display string=\"a&amp;b\"/></fdt:Value></fdt:DtmVariable>"
        u"<fdt:DtmVariables name=\"A\"><fdt:DtmVariables name=\"B\"><fdt:DtmVariable name=\"Level\" "
        u"descriptor=\"Level\"><fdt:Value readAccess=\"1\" writeAccess=\"0\"><fdt:Display string=\"5\"/>"
        u"</fdt:Value></fdt:DtmVariable></fdt:DtmVariables>"
        u"<fdt:DtmVariables name=\"C\"><fdt:DtmVariable name=\"Odd\" descriptor=\"Odd\">"
        u"<fdt:Value readAccess=\"1\" writeAccess=\"1\"/></fdt:DtmVariable></fdt:DtmVariables></fdt:DtmVariables>"
        u"</fdt:DtmVariables></ExportedVariables>";
    EXPECT_EQ(expected, exported) << Utf8(document);
    EXPECT_EQ(std::u16string::npos, text.find(u"Hidden"));

    // The document is one the frame can read back: the display text comes back as written.
    CComPtr<IXMLDOMDocument2> parsed;
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Dtm().LoadXMLDocument(document, &parsed, &valid));
    ASSERT_TRUE(valid);
    CComBSTR label;
    ASSERT_EQ(S_OK, GetXMLValue(&label, parsed,
                                CComBSTR(u"FDT/DtmDevice/ExportedVariables/fdt:DtmVariables/fdt:DtmVariable/"
                                         u"fdt:Value/fdt:Display/@string")));
    EXPECT_EQ(u"a&b", std::u16string(label.m_str));
}

// A frame's document is applied under the data-set lock: refused in the wrong state, for an
// observer, and when the frame refuses the lock (the lock user given back). Applied, the data
// set is "validModified" and the frame is asked to save once; a document the DTM refuses still
// marks the data set and tells the frame message 2001.
TEST_F(ParameterDocumentsTest, AFramesDocumentIsAppliedUnderTheLock) {
    const std::u16string good =
        u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"NEW-TAG\">"
        u"<ExportedVariables><fdt:DtmVariables><fdt:DtmVariable name=\"Gain\"><fdt:Value><fdt:Display string=\"42\"/>"
        u"</fdt:Value></fdt:DtmVariable></fdt:DtmVariables></ExportedVariables></DtmDevice></FDT>";
    std::u16string bad = good;
    bad.replace(bad.find(u"42"), 2, u"420");
    VARIANT_BOOL applied = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, Dtm().SetParameters(nullptr, CComBSTR(good.c_str()), &applied)) << "not configured";
    EXPECT_EQ(VARIANT_FALSE, applied);
    Configured(vsFDT_1_2);
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"observer")));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetParameters(good)) << "an observer";
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"planningEngineer")));
    Dtm().AddRangeParameter(&Dtm().Collection(), 0, 2001, -1, "Gain", 0, VT_I4, 0, 100, 10, 10, 1, PS_DEFAULT, 1, 0,
                            nullptr, 1);
    EXPECT_TRUE(Frame().CallsOf("LockDataSet").empty());

    Frame().SetAnswer("LockDataSet", S_OK, VARIANT_FALSE);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetParameters(good)) << "lock refused";
    EXPECT_EQ(0u, Dtm().DataSetLockCount());
    EXPECT_EQ(DSS_DEFAULT, DataSetState());

    Frame().SetAnswer("LockDataSet", S_OK, VARIANT_TRUE);
    Dtm().SetStorageState(0);
    const std::size_t savesBefore = Frame().CallsOf("SaveRequest").size();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetParameters(good));
    EXPECT_EQ(DSS_VALIDMODIFIED, DataSetState());
    EXPECT_EQ(savesBefore + 1, Frame().CallsOf("SaveRequest").size());
    EXPECT_EQ(0u, Dtm().DataSetLockCount());
    CComVariant gain;
    Dtm().GetParamValue(2001, &gain);
    EXPECT_EQ("i4:42", Describe(gain));

    Dtm().SetDataSetState(DSS_DEFAULT);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetParameters(bad));
    EXPECT_EQ(DSS_VALIDMODIFIED, DataSetState());
    Drain();
    WaitUntil([&] { return !ErrorMessages().empty(); });
    EXPECT_EQ(std::vector<std::u16string>{u"An error occurred during IDtmParameter::SetParameters"}, ErrorMessages());
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetParameters(u"<FDT><unclosed></FDT>"));
}

// While another party holds the data set (the frame told the DTM so), a frame's document changes
// nothing: refused, the value and the data-set state as they were, no lock user left.
TEST_F(ParameterDocumentsTest, AnotherPartysLockKeepsTheDocumentOut) {
    const std::u16string document =
        u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"NEW-TAG\">"
        u"<ExportedVariables><fdt:DtmVariables><fdt:DtmVariable name=\"Gain\"><fdt:Value><fdt:Display string=\"42\"/>"
        u"</fdt:Value></fdt:DtmVariable></fdt:DtmVariables></ExportedVariables></DtmDevice></FDT>";
    Configured(vsFDT_1_2);
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"planningEngineer")));
    Dtm().AddRangeParameter(&Dtm().Collection(), 0, 2001, -1, "Gain", 0, VT_I4, 0, 100, 10, 10, 1, PS_DEFAULT, 1, 0,
                            nullptr, 1);
    Frame().SetAnswer("LockDataSet", S_OK, VARIANT_TRUE);
    CComPtr<IFdtEvents> events;
    dtm_->QueryInterface(IID_IFdtEvents, reinterpret_cast<void**>(&events));
    ASSERT_TRUE(events);
    ASSERT_EQ(S_OK, OnFrame([&] { return events->OnLockDataSet(CComBSTR(u"OTHER"), nullptr); }));

    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), SetParameters(document));
    CComVariant gain;
    Dtm().GetParamValue(2001, &gain);
    EXPECT_EQ("i4:10", Describe(gain));
    EXPECT_EQ(DSS_DEFAULT, DataSetState());
    EXPECT_EQ(0u, Dtm().DataSetLockCount());

    // Once the other party let go, the same document is applied.
    VARIANT_BOOL vbUnlocked = VARIANT_FALSE;
    ASSERT_EQ(S_OK, OnFrame([&] { return events->OnUnlockDataSet(CComBSTR(u"OTHER"), nullptr, &vbUnlocked); }));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetParameters(document));
    Dtm().GetParamValue(2001, &gain);
    EXPECT_EQ("i4:42", Describe(gain));
}

// Upload and download need the device: refused at once, with no message, where the DTM cannot
// go online; from communication set the DTM goes online first and the transfer starts; a DTM
// that does not get online tells the frame message 1009 or 1010.
TEST_F(ParameterDocumentsTest, TransfersGoOnlineFirstOrAreRefused) {
    CTestCommClient& client = UseClient();
    client.Set({.goOnline = E_FAIL});
    Configured(vsFDT_1_2);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Transfer(&CTestModuleDtm::DownloadRequest)) << "configured";
    VARIANT_BOOL cancelled = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, Dtm().CancelAction(CComBSTR(kDocumentsInvokeId), &cancelled));
    EXPECT_EQ(VARIANT_FALSE, cancelled);
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_EQ(dsCOMMUNICATIONSET, Dtm().State()) << "the client refused to go online";

    Dtm().PlaceInState(dsGOINGOFFLINE);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Transfer(&CTestModuleDtm::UploadRequest)) << "going offline";
    Dtm().PlaceInState(dsCOMMUNICATIONSET);
    Drain();
    EXPECT_TRUE(ErrorMessages().empty());

    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Transfer(&CTestModuleDtm::UploadRequest));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Transfer(&CTestModuleDtm::DownloadRequest));
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    Drain();
    WaitUntil([&] { return ErrorMessages().size() >= 2; });
    EXPECT_EQ((std::vector<std::u16string>{u"UploadRequest failed, because DTM is not online!",
                                           u"DownloadRequest failed, because DTM is not online!"}),
              ErrorMessages());

    client.Set({});
    Dtm().OnTransfers(
        [](VARIANT_BOOL* ok) {
            *ok = VARIANT_TRUE;
            return S_OK;
        },
        nullptr, nullptr);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Transfer(&CTestModuleDtm::UploadRequest));
    EXPECT_EQ(dsONLINE, Dtm().State()) << "the request took the DTM online and it stays so";
    const std::vector<FrameCall> finished = WaitFor("OnUploadFinished");
    ASSERT_EQ(1u, finished.size());
    EXPECT_EQ(kDocumentsInvokeId, finished[0].args[0]);
    EXPECT_EQ(S_OK, Dtm().CancelAction(CComBSTR(u"NO-SUCH-TRANSFER"), &cancelled));
    EXPECT_EQ(VARIANT_TRUE, cancelled);
    ExpectNoWaitRanOut(log_.Stop());

    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"observer")));
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Transfer(&CTestModuleDtm::UploadRequest)) << "an observer";
    EXPECT_EQ(S_FALSE, Dtm().CancelAction(CComBSTR(kDocumentsInvokeId), &cancelled));
    EXPECT_EQ(E_POINTER, Dtm().UploadRequest(CComBSTR(kDocumentsInvokeId), nullptr, nullptr));
}

// The audit event of a changed value: the name with its type, the old and new texts as they
// are (escaped once, by the audit trail, so the frame reads them back as given), "Not
// Initialized" for a value never set; mismatched types are refused; a DTM whose frame keeps no
// audit trail answers S_OK.
TEST_F(ParameterDocumentsTest, AChangedValueIsAnAuditEvent) {
    MakeFrame();
    Dtm().UseFrame(kTag, Frame().Container(), vsFDT_1_2_1);
    CComPtr<IxtFdtAuditTrail> audit;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(IID_IxtFdtAuditTrail, reinterpret_cast<void**>(&audit)));
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(S_OK, audit->EnableTransaction(VARIANT_TRUE, &on));
    EXPECT_EQ(VARIANT_FALSE, on);  // no audit trail at this frame
    EXPECT_EQ(S_OK, Dtm().SendVariableEvent("Gain", CComVariant(1), CComVariant(2), nullptr));
    Frame().KeepAuditTrail(true);
    ASSERT_EQ(S_OK, audit->EnableTransaction(VARIANT_TRUE, &on));
    ASSERT_EQ(VARIANT_TRUE, on);
    EXPECT_EQ(S_OK, Dtm().SendVariableEvent("Label", CComVariant(u"a&b"), CComVariant(u"<c>"), "why"));
    EXPECT_EQ(S_OK, Dtm().SendVariableEvent("Gain", CComVariant(), CComVariant(7), nullptr));
    EXPECT_EQ(E_INVALIDARG, Dtm().SendVariableEvent("Gain", CComVariant(1), CComVariant(u"2"), nullptr));
    EXPECT_EQ(E_INVALIDARG, Dtm().SendVariableEvent(nullptr, CComVariant(1), CComVariant(2), nullptr));
    const std::vector<FrameAuditEvent> events = FrameAuditEvents(Frame());
    ASSERT_EQ(2u, events.size());
    std::vector<std::string> read;
    for (const FrameAuditEvent& e : events)
        read.push_back(e.systemTag + "|" + e.descriptor + "|" + e.name + "|" + e.oldValue + "|" + e.newValue);
    EXPECT_EQ((std::vector<std::string>{"DTM_TAG|why|Label (VT_BSTR)|a&b|<c>",
                                        "DTM_TAG|<none>|Gain (VT_I4)|Not Initialized|7"}),
              read);
}

// A parameter's documentation line: its name with the type, the value as text, both escaped.
TEST_F(ParameterDocumentsTest, ADocumentationLineNamesTypeAndValue) {
    ParInfo flag = TestRecord(2010, VT_BOOL, CComVariant(true), PS_DEFAULT, TRUE, PARMODE_DTM, "On & off");
    ASSERT_EQ(S_OK, Dtm().AddParam(flag));
    CComBSTR line;
    ASSERT_EQ(S_OK, xt::dtm::ParameterDocumentation(Dtm().GetControllingUnknown(), 2010, &line.m_str));
    EXPECT_EQ(u"\t\t\t<DocumentVariable fdt:name=\"On &amp; off (VT_BOOL)\" fdt:display=\"True\" />",
              std::u16string(line.m_str));
    EXPECT_TRUE(FAILED(xt::dtm::ParameterDocumentation(Dtm().GetControllingUnknown(), 4242, &line.m_str)));
    EXPECT_EQ(E_INVALIDARG, xt::dtm::ParameterDocumentation(Dtm().GetControllingUnknown(), 2010, nullptr));
}

}  // namespace
}  // namespace xt::test
