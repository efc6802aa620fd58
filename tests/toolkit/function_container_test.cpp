// A DTM's function table as the frame reads it: the function list (the module DTM's exactly, and
// a table of the tests' own for the filters, groups and kinds), translated and escaped texts,
// function call documents, enabling and opening functions, their documentation, their
// user-interface classes, applications and the functions defined in the registry.
#include "function_container_fixture.h"

#include "platform/clock.h"
#include "info_test_dtm.h"
#include "platform/guid_text.h"
#include "test_comm_client.h"
#include "vtable_slot.h"

namespace xt::test {
namespace {

// The module DTM's function list: every function at user level 1 in every phase.
const char kModuleFunctionList[] =
    "<StandardFunction \tfdt:name=\"HART Settings\" \thelp=\"Change parameters for connecting on HART\" "
    "\tfunctionId=\"1\" \tprintableStandardFunction=\"1\" \tresizableStandardFunction=\"0\"><Status \ttoggle=\"0\" "
    "\tchecked=\"0\" \tenabled=\"1\" \thidden=\"0\" \tseparator=\"0\"/><appId:ApplicationId "
    "applicationId=\"fdtOfflineParameterize\"/></StandardFunction>"
    "<Function \tlabel=\"Device List\" \tfdt:name=\"Device List\" \thelp=\"Display list of devices on HART bus\" "
    "\thasGUI=\"1\" \tfunctionId=\"2\" \tprintable=\"0\" \tresizable=\"1\"><Status \ttoggle=\"0\" \tchecked=\"0\" "
    "\tenabled=\"1\" \thidden=\"0\" \tseparator=\"0\"/></Function>"
    "<Function \tlabel=\"Set DeviceDTM Address\" \tfdt:name=\"Set DeviceDTM Address\" \thelp=\"Set tag and address "
    "of newly added deviceDTM\" \thasGUI=\"1\" \tfunctionId=\"4\" \tprintable=\"0\" \tresizable=\"0\"><Status "
    "\ttoggle=\"0\" \tchecked=\"0\" \tenabled=\"1\" \thidden=\"1\" \tseparator=\"0\"/></Function>"
    "<Function \tlabel=\"Change Slave Address\" \tfdt:name=\"Change Slave Address\" \thelp=\"Change address of HART "
    "slave device\" \thasGUI=\"1\" \tfunctionId=\"5\" \tprintable=\"0\" \tresizable=\"0\"><Status \ttoggle=\"0\" "
    "\tchecked=\"0\" \tenabled=\"1\" \thidden=\"1\" \tseparator=\"0\"/></Function>"
    "<Function \tlabel=\"Get Address for DTM\" \tfdt:name=\"Get Address for DTM\" \thelp=\"Get Address for DTM\" "
    "\thasGUI=\"1\" \tfunctionId=\"6\" \tprintable=\"0\" \tresizable=\"0\"><Status \ttoggle=\"0\" \tchecked=\"0\" "
    "\tenabled=\"1\" \thidden=\"1\" \tseparator=\"0\"/></Function>"
    "<Function \tlabel=\"Set DTM and Device Address\" \tfdt:name=\"Set DTM and Device Address\" \thelp=\"Set tag and "
    "address of DTM and address of device\" \thasGUI=\"1\" \tfunctionId=\"3\" \tprintable=\"0\" \tresizable=\"0\">"
    "<Status \ttoggle=\"0\" \tchecked=\"0\" \tenabled=\"1\" \thidden=\"1\" \tseparator=\"0\"/></Function>"
    "<Function \tlabel=\"Set Scan Range\" \tfdt:name=\"Set Scan Range\" \thelp=\"Set Scan Range\" \thasGUI=\"1\" "
    "\tfunctionId=\"7\" \tprintable=\"0\" \tresizable=\"0\"><Status \ttoggle=\"0\" \tchecked=\"0\" \tenabled=\"1\" "
    "\thidden=\"1\" \tseparator=\"0\"/></Function>";

// The comparison is byte for byte, so the tabs before attributes and the attribute order count as
// well as the values. The ids run 1, 2, 4, 5, 6, 3, 7: the list is not sorted by function id.
TEST_F(FunctionContainerTest, TheModuleDtmsFunctionListIsExact) {
    EXPECT_EQ(kModuleFunctionList, FunctionList());
    // The list parses once its prefixes are declared.
    ParsedList();
    // A non-empty text on entry is a caller's slip: noted and overwritten.
    CComBSTR stale(u"stale");
    // Both variables now hold the same string. The call must replace the pointer without freeing
    // the old text, since stale frees that one itself at the end of the test; the new text belongs
    // to the caller and is freed below.
    BSTR given = stale;
    EXPECT_EQ(S_OK, Dtm().GetActiveXFunctionList(&given));
    EXPECT_EQ(kModuleFunctionList, Utf8(given));
    SysFreeString(given);
    EXPECT_EQ(E_POINTER, Dtm().GetActiveXFunctionList(nullptr));
    // The call with the stale text returned S_OK, so the quoted condition in the log is the sign
    // that the slip was noticed.
    EXPECT_NE(std::string::npos, log_.Stop().find("*pXMLFunctionList == 0"));
}

// A table of the tests' own: groups, every kind, and rows that the user level, the operation
// phase or concealment keep out of the list; kinds without an element are left out.
class FunctionFilterTest : public FunctionContainerTest {
protected:
    // Row order matters: a begin row opens a group, the rows up to the matching end row become its
    // children. The last row is a default one, which closes the table; an empty vector would
    // select the module DTM's table instead.
    std::vector<TestFunctionInfo> Table() override {
        TestFunctionInfo tools = Row(eFunctionsBegin, 100, "Tools");
        tools.m_strHelp = "Tool functions";
        TestFunctionInfo reset = Row(eFunction, 101, "Reset", FUNC_ENABLED | FUNC_TOGGLE | FUNC_CHECKED);
        TestFunctionInfo expert = Row(eActiveXFunction, 102, "Expert");
        // The observer's level lies below 4 and the maintenance level reaches it, so this row
        // tells the two apart in the cases below.
        expert.m_dwMinUserLevel = 4;
        TestFunctionInfo commissioning = Row(eActiveXFunction, 103, "Commissioning");
        // Runtime is outside this mask, yet the row is expected under notSupported too: without a
        // supported phase the mask does not filter it out.
        commissioning.m_dwOperationPhases = 0x3;  // engineering and commissioning
        TestFunctionInfo concealed = Row(eActiveXFunction, 104, "Concealed");
        concealed.m_bConcealed = TRUE;
        TestFunctionInfo diagnosis = Row(eStandardFunctionsBegin, 106, "Diagnosis");
        // Application ids are written as names: 5 here becomes fdtDiagnosis and 8 below becomes
        // fdtObserve.
        diagnosis.m_nApplicationId = 5;
        TestFunctionInfo observe = Row(eStandardFunction, 107, "Observe");
        observe.m_nApplicationId = 8;
        observe.m_bResizable = TRUE;
        TestFunctionInfo manual = Row(eDocument, 108, "Manual");
        manual.m_strDocument = "manual.pdf";
        // This row names both a program and a MIME type to show which one is written; the next
        // document row has a program alone.
        manual.m_strProgram = "viewer";
        manual.m_strMimeType = "application/pdf";
        TestFunctionInfo notes = Row(eDocument, 109, "Notes");
        notes.m_strDocument = "notes.txt";
        notes.m_strProgram = "editor";
        TestFunctionInfo noApplication = Row(eStandardFunction, 110, "No application");  // id 0 has no name
        // The separator stands inside the Tools group and has an id of its own, since it is
        // written as a Function element. End rows need neither id nor label because they yield
        // just a closing tag.
        return {tools,     reset,     expert, commissioning, concealed, Row(eSeparator, 105, "-"),
                Row(eFunctionsEnd, 0, ""), diagnosis, observe, Row(eStandardFunctionsEnd, 0, ""), manual, notes,
                noApplication, Row(42, 111, "Unknown kind"), TestFunctionInfo{}};
    }
};

// One table is listed under four pairs of user level and operation phase, and the lists are
// compared by element and order, not by their full text.
TEST_F(FunctionFilterTest, UserLevelPhaseAndConcealmentDecideWhatIsListed) {
    struct Case {
        const char16_t* level;
        const char16_t* phase;
        std::vector<std::string> elements;
    };
    // Missing here are 102 (level too low), 104 (concealed), 110 (no application name) and 111
    // (unknown kind). The documents appear without a number because their elements carry no
    // functionId.
    const std::vector<std::string> observer = {"Functions", "Function 101", "Function 103", "Function 105", "/Functions",
                                               "StandardFunctions", "StandardFunction 107", "/StandardFunctions",
                                               "Document", "Document"};
    std::vector<std::string> maintenance = observer;
    // Offset 2 puts 102 behind "Functions" and "Function 101", its place in the table. That moves
    // 103 from index 2 to index 3, which is the index erased for runtime.
    maintenance.insert(maintenance.begin() + 2, "Function 102");
    std::vector<std::string> runtime = maintenance;
    runtime.erase(runtime.begin() + 3);  // 103 is listed in engineering and commissioning only
    const Case cases[] = {
        {u"observer", u"notSupported", observer},
        {u"maintenance", u"notSupported", maintenance},
        {u"maintenance", u"commissioning", maintenance},
        {u"maintenance", u"runtime", runtime},
    };
    for (const Case& c : cases) {
        // The cases share one DTM, so level and phase are both set anew before the list is built;
        // a case would otherwise inherit them from the one before.
        ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(c.level)));
        ASSERT_EQ(S_OK, Dtm().CheckOperationPhase(CComVariant(c.phase)));
        EXPECT_EQ(c.elements, ElementsOf(FunctionList())) << Utf8(CComBSTR(c.level)) << " " << Utf8(CComBSTR(c.phase));
    }
}

// The elements are searched for one by one, so a failure names the one that differs. Nesting is
// still covered where a fragment includes a group's opening or closing tag.
TEST_F(FunctionFilterTest, EachKindWritesItsElement) {
    // The folder has to be set before the list is built, because the document paths in the list
    // are joined from it.
    Dtm().UseDocumentsFolder(u"C:\\Docs");
    // Row 101 shows how flags map: FUNC_TOGGLE and FUNC_CHECKED give toggle and checked the value
    // 1. The separator row has FUNC_ENABLED alone, so its separator="1" comes from the row's kind.
    const std::string list = FunctionList();
    for (const char* element : {
             "<Functions \tlabel=\"Tools\" \tfdt:name=\"Tools\" \thelp=\"Tool functions\">",
             "<Function \tlabel=\"Reset\" \tfdt:name=\"Reset\" \thelp=\"\" \thasGUI=\"0\" \tfunctionId=\"101\" "
             "\tprintable=\"0\" \tresizable=\"0\"><Status \ttoggle=\"1\" \tchecked=\"1\" \tenabled=\"1\" \thidden=\"0\" "
             "\tseparator=\"0\"/></Function>",
             "<Function \tlabel=\"-\" \tfdt:name=\"-\" \thelp=\"\" \thasGUI=\"0\" \tfunctionId=\"105\" \tprintable=\"0\" "
             "\tresizable=\"0\"><Status \ttoggle=\"0\" \tchecked=\"0\" \tenabled=\"1\" \thidden=\"0\" "
             "\tseparator=\"1\"/></Function></Functions>",
             "<StandardFunctions \tfdt:name=\"Diagnosis\" \thelp=\"\"><appId:ApplicationId "
             "applicationId=\"fdtDiagnosis\"/><StandardFunction \tfdt:name=\"Observe\" \thelp=\"\" \tfunctionId=\"107\" "
             "\tprintableStandardFunction=\"0\" \tresizableStandardFunction=\"1\"><Status \ttoggle=\"0\" \tchecked=\"0\" "
             "\tenabled=\"1\" \thidden=\"0\" \tseparator=\"0\"/><appId:ApplicationId applicationId=\"fdtObserve\"/>"
             "</StandardFunction></StandardFunctions>",
             // A MIME type wins over a program.
             "<Document \tlabel=\"Manual\" \thelp=\"\" \tpath=\"C:\\Docs\\manual.pdf\"><MimeType "
             "mime-type=\"application/pdf\" /></Document>",
             "<Document \tlabel=\"Notes\" \thelp=\"\" \tpath=\"C:\\Docs\\notes.txt\"><OpenWith programName=\"editor\" "
             "/></Document>",
         })
        EXPECT_NE(std::string::npos, list.find(element)) << element << "\n" << list;
    // A standard function whose application id has no name is dropped as a whole, not written
    // without its ApplicationId element. The unknown kind 42 is dropped too, and neither makes the
    // list call fail.
    EXPECT_EQ(std::string::npos, list.find("functionId=\"110\""));
    EXPECT_EQ(std::string::npos, list.find("functionId=\"111\""));
}

// A backslash is added only where the folder does not end in one. An empty folder leaves the bare
// name, not "\manual.pdf", which would point to the root of the drive.
TEST(FunctionListDocuments, TheDocumentPathJoinsFolderAndName) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"", "manual.pdf"}, {u"C:\\Docs", "C:\\Docs\\manual.pdf"}, {u"C:\\Docs\\", "C:\\Docs\\manual.pdf"}};
    for (const auto& [folder, path] : cases) {
        CComBSTR joined;
        ASSERT_EQ(S_OK, xt::functions::JoinDocumentPath(CComBSTR(folder), CComBSTR(u"manual.pdf"), &joined));
        EXPECT_EQ(path, Utf8(joined));
    }
}

// Function texts come from the translation in the DTM's language, else from the table; a text
// from a translation file may hold any character and still reads back as it was.
TEST_F(FunctionContainerTest, TranslatedTextsAreListedEscaped) {
    xt::ComObject<CTestTranslation>* translation = nullptr;
    xt::ComObject<CTestTranslation>::CreateInstance(&translation);
    // Copied as it is, the ampersand or the angle bracket would make the list malformed and the
    // quote would end the attribute early. The umlaut checks that text outside ASCII survives the
    // conversions.
    const std::u16string label = u"Geräte & <Liste> \"alle\"";
    // The translation is looked up by a path that holds the function id and the text's kind. Label
    // and Help are given for function 2 and nothing for its name.
    translation->Add(u"localization/DTM/FunctionList/Function[@id=\"2\"]/Label", label);
    translation->Add(u"localization/DTM/FunctionList/Function[@id=\"2\"]/Help", u"Hilfe");
    Dtm().UseTranslation(static_cast<IxtFdtTranslation*>(translation));
    // The test gives up its reference before the list is built, so the DTM has to hold one of its
    // own for the lookups that follow.
    translation->Release();
    // Reading the texts back through the parser compares what a frame would see and leaves open
    // which spelling of the escapes the list uses.
    CComPtr<IXMLDOMDocument2> doc = ParsedList();
    CComVariant read;
    ASSERT_EQ(S_OK, xml_GetParam(doc, CComBSTR(u"FDT/Function[@functionId=\"2\"]/@label"), &read, VT_BSTR));
    EXPECT_EQ(label, std::u16string(read.bstrVal, SysStringLen(read.bstrVal)));
    read.Clear();
    ASSERT_EQ(S_OK, xml_GetParam(doc, CComBSTR(u"FDT/Function[@functionId=\"2\"]/@help"), &read, VT_BSTR));
    EXPECT_EQ(u"Hilfe", std::u16string(read.bstrVal, SysStringLen(read.bstrVal)));
    read.Clear();
    // The name attribute keeps the table's text although the label is translated, so the two
    // differ here while they are equal in the untranslated list.
    ASSERT_EQ(S_OK, xml_GetParam(doc, CComBSTR(u"FDT/Function[@functionId=\"2\"]/@fdt:name"), &read, VT_BSTR));
    EXPECT_EQ(u"Device List", std::u16string(read.bstrVal, SysStringLen(read.bstrVal)));  // not translated
}

TEST_F(FunctionContainerTest, FunctionCallDocumentsRoundTrip) {
    CComBSTR call;
    ASSERT_EQ(S_OK, Dtm().CreateFunctionCallDoc(5, &call));
    // This equality also backs the other tests: where they pass CallOf(id), they pass the same
    // text the DTM writes itself.
    EXPECT_EQ(CallOf(5), std::u16string(call.View()));
    // Equal text shows just that the wording is the expected one; validation shows that the
    // schemas accept it.
    LoadValidatedFdtDocument(Utf8(call), {"FDTDataTypesSchema.xml", "FDTApplicationIdSchema.xml",
                                          "FDTOperationPhaseSchema.xml", "DTMFunctionsSchema.xml",
                                          "DTMFunctionCallSchema.xml"});
    // Neither -3 nor 0x7FFFFFFF is in the module's table, so making and reading a call document
    // does not look the function up. The two also check that a minus sign and all ten digits of
    // 2147483647 survive.
    for (int id : {1, 7, -3, 0x7FFFFFFF}) {
        CComBSTR doc;
        ASSERT_EQ(S_OK, Dtm().CreateFunctionCallDoc(id, &doc));
        int read = 0;
        EXPECT_EQ(S_OK, Dtm().GetFunctionIdFromCallDoc(doc, &read));
        EXPECT_EQ(id, read);
    }
    EXPECT_EQ(E_POINTER, Dtm().CreateFunctionCallDoc(5, nullptr));
    const char16_t* refused[] = {
        u"<FDT",                                                                              // not XML
        u"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\">"
        u"<FDTFunctionCall func:functionId=\"two\"/></FDT>",                                 // not valid
    };
    for (const char16_t* doc : refused) {
        // The value 42 is a marker: a refused document must leave the caller's id as it was, so
        // callers have to look at the result before they use the id.
        int read = 42;
        EXPECT_EQ(E_FAIL, Dtm().GetFunctionIdFromCallDoc(CComBSTR(doc), &read));
        EXPECT_EQ(42, read);
    }
    int read = 42;
    // This document is well-formed but holds no function call. The test asks for some failure code
    // and does not fix which one.
    EXPECT_TRUE(FAILED(Dtm().GetFunctionIdFromCallDoc(CComBSTR(u"<FDT><Other/></FDT>"), &read)));
    EXPECT_EQ(42, read);
}

// Enabling needs the frame (nobody else would hear of it); the frame then learns that the
// function list changed.
TEST_F(FunctionContainerTest, EnablingAFunctionChangesTheListAndTellsTheFrame) {
    // The fragment begins at the function id so that it cannot match another function's status,
    // and it ends at the one value that is expected to change.
    const std::string disabled2 = "\tfunctionId=\"2\" \tprintable=\"0\" \tresizable=\"1\"><Status \ttoggle=\"0\" "
                                  "\tchecked=\"0\" \tenabled=\"0\"";
    // The result is S_OK even though the function stays enabled, so a caller cannot tell from it
    // that nothing happened; the unchanged list shows it.
    EXPECT_EQ(S_OK, Dtm().SetActiveXEnable(2, VARIANT_FALSE));  // no frame yet: nothing changes
    EXPECT_EQ(kModuleFunctionList, FunctionList());

    StartWithFrame(vsFDT_1_2);
    // The callback and the test body share the vector, and the callback may run on another thread,
    // so both sides take the lock.
    std::mutex lock;
    std::vector<DWORD> events;
    Dtm().OnThreadEvent([&](DWORD id) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(id);
    });
    EXPECT_EQ(S_OK, Dtm().SetActiveXEnable(2, VARIANT_FALSE));
    EXPECT_NE(std::string::npos, FunctionList().find(disabled2));
    EXPECT_EQ(E_FAIL, Dtm().SetActiveXEnable(99, VARIANT_FALSE));
    EXPECT_EQ(S_OK, Dtm().SetActiveXEnable(2, VARIANT_TRUE));
    EXPECT_EQ(kModuleFunctionList, FunctionList());
    // The callback refers to local variables of this test. It is taken off before they go out of
    // scope, as a later event would otherwise write to a dead vector.
    Dtm().OnThreadEvent(nullptr);
    std::lock_guard<std::mutex> hold(lock);
    // Three calls were made since the callback was set, but there are two events: the call for the
    // unknown id 99 failed and told the frame nothing.
    EXPECT_EQ((std::vector<DWORD>{ETM_FRAMEEVENT_ONFUNCTIONCHANGED, ETM_FRAMEEVENT_ONFUNCTIONCHANGED}), events);
}

TEST_F(FunctionContainerTest, OpeningAFunctionAsksTheFrame) {
    StartWithFrame(vsFDT_1_2);
    // The frame's call succeeds but its answer is no. With vb starting as VARIANT_TRUE, the value
    // read afterwards must have come from the frame.
    Frame().SetAnswer("OpenActiveXControlRequest", S_OK, VARIANT_FALSE);
    VARIANT_BOOL vb = VARIANT_TRUE;
    EXPECT_EQ(S_OK, Dtm().SendOpenActiveX(2, &vb));
    EXPECT_EQ(VARIANT_FALSE, vb);  // as the frame answered
    ASSERT_EQ(1u, Frame().CallsOf("OpenActiveXControlRequest").size());
    // The request carries the DTM's tag first and then the function's call document.
    EXPECT_EQ((std::vector<std::u16string>{kTag, CallOf(2)}), Frame().CallsOf("OpenActiveXControlRequest")[0].args);

    // A disabled function opens nothing and that is no failure.
    ASSERT_EQ(S_OK, Dtm().SetActiveXEnable(2, VARIANT_FALSE));
    vb = VARIANT_FALSE;
    // S_FALSE with VARIANT_TRUE is the result for a disabled function, in contrast to E_FAIL for
    // an id that is not in the table.
    EXPECT_EQ(S_FALSE, Dtm().SendOpenActiveX(2, &vb));
    EXPECT_EQ(VARIANT_TRUE, vb);
    EXPECT_EQ(E_FAIL, Dtm().SendOpenActiveX(99, &vb));
    // Function 2 stays disabled from here on, so the rest uses function 4. That one is hidden in
    // the list but enabled, and being hidden does not keep it from being opened.
    EXPECT_EQ(E_POINTER, Dtm().SendOpenActiveX(4, nullptr));
    Frame().SetAnswer("OpenActiveXControlRequest", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, Dtm().SendOpenActiveX(4, &vb));
    // The two requests are the first one for function 2 and the denied one for function 4. The
    // disabled function, the unknown id and the null pointer were turned away before the frame was
    // asked.
    EXPECT_EQ(2u, Frame().CallsOf("OpenActiveXControlRequest").size());

    // A frame that hosts no user interfaces: nothing asked, the answer untouched.
    Frame().HostUserInterfaces(false);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a write of either value would show.
    vb = VARIANT_BOOL(7);
    EXPECT_EQ(S_FALSE, Dtm().SendOpenActiveX(4, &vb));
    EXPECT_EQ(VARIANT_BOOL(7), vb);
    EXPECT_EQ(2u, Frame().CallsOf("OpenActiveXControlRequest").size());
}

// The documentation of a printable function lists the parameters its user interface shows; the
// frame asks for it while the DTM is configured or further on, above the observer's level.
class DocumentationTest : public FunctionContainerTest {
protected:
    // The class id for the user interface of function 1. Its ProgID leads to no class until a test
    // creates a TestUserInterfaceClass with this id.
    static constexpr CLSID kHartSettingsClass = MakeGuid("6B0E3F52-1C9A-4D27-8E61-3A5F7C2B9D04");

    CComPtr<IDtmDocumentation> Documentation() {
        CComPtr<IDtmDocumentation> doc;
        dtm_->QueryInterface(IID_IDtmDocumentation, reinterpret_cast<void**>(&doc));
        return doc;
    }
    std::pair<HRESULT, std::string> Document(int functionId) {
        // The pointer starts as a non-null value that is no string, so the method must set it on
        // every path, refusals included; otherwise the conversion below would read from address 1.
        BSTR result = reinterpret_cast<BSTR>(1);
        const HRESULT hr = Documentation()->GetDocumentation(CComBSTR(CallOf(functionId).c_str()), &result);
        // Null and an empty string are different results here, and "null" keeps them apart: a
        // refusal by state gives null, a function that is not printable gives an empty string.
        const std::string text = result ? Utf8(result) : std::string("null");
        SysFreeString(result);
        return {hr, text};
    }
};

TEST_F(DocumentationTest, APrintableFunctionDocumentsItsParameters) {
    // The parameters are documented in this order: 1 as Tag, 990 as Device, 2 as SystemLabel. The
    // unknown 4242 gets no line, and the document still succeeds with the other three.
    TestUserInterfaceClass uiClass(kHartSettingsClass, kHartSettingsProgId, {1, 990, 4242, 2});  // 4242: unknown
    // State and user level both have to be raised first, since either one alone makes the DTM
    // refuse.
    Dtm().FireSetDTMState(dsCONFIGURED);
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"maintenance")));
    auto today = [] {
        SYSTEMTIME st{};
        // GetSystemTime gives UTC. A local date would differ from the document's for some hours of
        // the day wherever the local zone is not UTC.
        GetSystemTime(&st);
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
        return std::string(date);
    };
    // The date is taken before and after the call because midnight may pass in between; the
    // document may carry either one.
    const std::string before = today();
    const auto [hr, document] = Document(1);
    const std::string after = today();
    EXPECT_EQ(S_OK, hr);
    auto expected = [](const std::string& date) {
        return "<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDocumentationSchema.xml\" "
               "\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:dtmi=\"x-schema:DTMInformationSchema.xml\" "
               "\ttitle=\"Documentation\" \tfdt:classificationId=\"dtmSpecific\" \tfdt:manufacturerId=\"0\" "
               "\tfdt:deviceTypeId=\"0\" \tdtmi:deviceTypeInformation=\"Special Information concerning the type\" "
               "\tfdt:descriptor=\"Documentation of DTM\" \tfdt:date=\"" +
               date +
               "\"> \t<fdt:VersionInformation name=\"DTM\" vendor=\"Name of Vendor\" version=\"Current Version\" "
               "date=\"\" descriptor=\"\"/> \t<DocumentVariables fdt:name=\"DTM Parameters\"> "
               "\t\t\t<DocumentVariable fdt:name=\"Tag\" fdt:display=\"1\" />"
               "\t\t\t<DocumentVariable fdt:name=\"Device\" fdt:display=\"990\" />"
               "\t\t\t<DocumentVariable fdt:name=\"SystemLabel\" fdt:display=\"2\" />"
               "</DocumentVariables></FDT>";
    };
    EXPECT_TRUE(document == expected(before) || document == expected(after)) << document;
    LoadFdtDocument(document);
    // The skipped parameter does not show in the result, so the log is where its failure can be
    // found.
    EXPECT_NE(std::string::npos, log_.Stop().find("GetParameterDocumentation(dwParID, &bsParamDoc)"));
}

TEST_F(DocumentationTest, WhatIsNotDocumented) {
    Dtm().FireSetDTMState(dsCONFIGURED);
    // No level has been set yet, and the DTM answers as it does for an observer: S_FALSE with an
    // empty string, not with null.
    EXPECT_EQ(std::make_pair(S_FALSE, std::string()), Document(2));  // the observer sees no documentation
    ASSERT_EQ(S_OK, Dtm().CheckUserLevel(CComVariant(u"maintenance")));
    EXPECT_EQ(std::make_pair(S_OK, std::string()), Document(2));  // not printable
    // Printable, but its user interface cannot be made: no class answers its ProgID.
    EXPECT_EQ(std::make_pair(S_FALSE, std::string("null")), Document(1));
    BSTR result = nullptr;
    // A document without a function call is refused with S_FALSE and an empty string, not with a
    // failure code.
    EXPECT_EQ(S_FALSE, Documentation()->GetDocumentation(CComBSTR(u"<FDT/>"), &result));
    EXPECT_EQ(u"", std::u16string(result ? result : u"null"));
    SysFreeString(result);
    EXPECT_EQ(E_POINTER, Documentation()->GetDocumentation(CComBSTR(CallOf(2).c_str()), nullptr));
    // Function 2 gave S_OK in the configured state at the same user level, so the state alone
    // causes the refusal here.
    for (EDtmState state : {dsRUNNING, dsNEWENABLED}) {
        Dtm().FireSetDTMState(state);
        EXPECT_EQ(std::make_pair(S_FALSE, std::string("null")), Document(2)) << state;
    }
    // A user interface that shows no parameters.
    TestUserInterfaceClass uiClass(kHartSettingsClass, kHartSettingsProgId, {});
    // The online state counts as further on than configured, so documentation is available again.
    Dtm().FireSetDTMState(dsONLINE);
    CComBSTR doc, none;
    EXPECT_EQ(S_OK, Dtm().GetFunctionDocumentation(1, &doc));  // no parameters: no lines
    EXPECT_NE(std::string::npos, Utf8(doc).find("<DocumentVariables fdt:name=\"DTM Parameters\"> </DocumentVariables>"));
    // An unknown id is a failure here, unlike a function that has no parameters, which yields a
    // complete document with an empty variables element.
    EXPECT_EQ(E_FAIL, Dtm().GetFunctionDocumentation(99, &none));
}

TEST_F(DocumentationTest, TheUserInterfaceClassOfAFunction) {
    CComPtr<IDtmActiveXInformation> info;
    dtm_->QueryInterface(IID_IDtmActiveXInformation, reinterpret_cast<void**>(&info));
    auto progId = [&](int functionId) {
        CComBSTR id;
        // The call is a statement of its own because the order in which function arguments are
        // evaluated is not fixed: inside make_pair the id could be read before it was filled.
        const HRESULT hr = info->GetActiveXProgId(CComBSTR(CallOf(functionId).c_str()), &id);
        return std::make_pair(hr, Utf8(id));
    };
    auto guid = [&](int functionId) {
        CComBSTR id;
        const HRESULT hr = info->GetActiveXGuid(CComBSTR(CallOf(functionId).c_str()), &id);
        return std::make_pair(hr, Utf8(id));
    };
    EXPECT_EQ(std::make_pair(S_FALSE, std::string()), progId(2));  // the DTM is not yet enabled
    Dtm().FireSetDTMState(dsNEWENABLED);
    EXPECT_EQ(std::make_pair(S_OK, std::string("Kestro7300.DeviceListUi.1")), progId(2));
    // An unknown function is answered with S_FALSE and no text, where enabling or opening the same
    // id gives E_FAIL.
    EXPECT_EQ(std::make_pair(S_FALSE, std::string()), progId(99));
    // The table supplies the ProgID, but the class id has to be found from it, so one query can
    // succeed while the other does not.
    EXPECT_EQ(std::make_pair(S_FALSE, std::string()), guid(2));  // its ProgID names no class
    TestUserInterfaceClass uiClass(kHartSettingsClass, kHartSettingsProgId, {});
    // The class id comes back without braces.
    EXPECT_EQ(std::make_pair(S_OK, std::string("6B0E3F52-1C9A-4D27-8E61-3A5F7C2B9D04")), guid(1));
    EXPECT_EQ(E_POINTER, info->GetActiveXGuid(CComBSTR(CallOf(1).c_str()), nullptr));
    // The class still exists and answered a moment ago, so it is the DTM's state that now blocks
    // the query.
    Dtm().FireSetDTMState(dsZOMBIE);
    EXPECT_EQ(std::make_pair(S_FALSE, std::string()), guid(1));
}

// Functions started as programs of their own: only user-interface and standard functions
// without a class of their own that name a program; a program that does not start is reported
// as not started.
class ApplicationTest : public FunctionContainerTest {
protected:
    std::vector<TestFunctionInfo> Table() override {
        // The table row keeps a pointer to this id, so it has to be static: a local one would be
        // gone when Table returns.
        static constexpr CLSID kOwnClass = MakeGuid("2C7A9E14-5B3D-4F08-9A61-D4E2B7C0F835");
        TestFunctionInfo starts = Row(eActiveXFunction, 1, "Starts");
        // "true" is a standard command that ends at once with success, so the test leaves no
        // program running.
        starts.m_strProgram = "true";
        TestFunctionInfo missing = Row(eStandardFunction, 2, "Missing");
        missing.m_strProgram = "/nonexistent/kestro-program";
        TestFunctionInfo withClass = Row(eActiveXFunction, 3, "With class");
        withClass.m_strProgram = "true";
        withClass.m_pClsid = &kOwnClass;
        TestFunctionInfo document = Row(eDocument, 4, "Document");
        document.m_strProgram = "true";
        TestFunctionInfo noProgram = Row(eActiveXFunction, 5, "No program");
        // This row has the same content as the one before it. Number 5 is used for starting a
        // program, number 6 for asking for a ProgID.
        TestFunctionInfo noProgId = Row(eActiveXFunction, 6, "No ProgID");
        return {starts, missing, withClass, document, noProgram, noProgId, TestFunctionInfo{}};
    }
    std::pair<HRESULT, VARIANT_BOOL> Start(int functionId) {
        // The start value 7 matches neither expected answer, which proves that the flag is written
        // on refusals too.
        VARIANT_BOOL vb = VARIANT_BOOL(7);
        const HRESULT hr = Dtm().StartApplication(CComBSTR(u"INVOKE-1"), CComBSTR(CallOf(functionId).c_str()),
                                                  CComBSTR(u"Title"), &vb);
        return {hr, vb};
    }
};

TEST_F(ApplicationTest, OnlyAProgramThatStartedCountsAsStarted) {
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Start(1));  // the DTM is not yet enabled
    Dtm().FireSetDTMState(dsRUNNING);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Start(1));
    // The reasons in turn: 2 names a program that does not exist, 3 has a class of its own, 4 is a
    // document, 5 names no program and 99 is not in the table. The caller sees the same answer for
    // all five.
    for (int id : {2, 3, 4, 5, 99}) EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Start(id)) << id;
    VARIANT_BOOL vb = VARIANT_FALSE;
    // The invoke id is the one given to StartApplication, and it is what identifies the
    // application to end.
    EXPECT_EQ(S_OK, Dtm().ExitApplication(CComBSTR(u"INVOKE-1"), &vb));
    EXPECT_EQ(VARIANT_TRUE, vb);
    CComBSTR progId;
    // The DTM is running by now, so the empty ProgID is the cause of S_FALSE and not the state.
    EXPECT_EQ(S_FALSE, Dtm().GetActiveXProgId(CComBSTR(CallOf(6).c_str()), &progId));  // empty ProgID
}

// In a DTM with the translation part, that part takes a registry function's translation file.
static_assert(xt::functions::MergesFunctionTranslations<CInfoTestDtm>);

// Functions defined below the DTM's registry key follow the table, numbered after its highest id.
TEST_F(FunctionContainerTest, RegistryFunctionsFollowTheTable) {
    // The module's highest id is 7, so Alpha becomes 8, Delta 9 and Gamma 10. Beta is passed over
    // for want of a ProgID and uses up no number.
    const std::string key = "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\Functions";
    SetRegistryText(key + "\\Alpha", "ProgID", "Kestro7300.AlphaUi.1");
    SetRegistryText(key + "\\Alpha", "ClassID", "{6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}");
    // A standard function's element has no label attribute, and its name is the key's name. This
    // text is therefore checked in the function's record further down.
    SetRegistryText(key + "\\Alpha", "Label", "Alpha tool");
    SetRegistryText(key + "\\Alpha", "Help", "Alpha help");
    SetRegistryNumber(key + "\\Alpha", "FunctionType", eStandardFunction);
    SetRegistryNumber(key + "\\Alpha", "ApplicationID", 4);
    SetRegistryNumber(key + "\\Alpha", "Printable", 1);
    // Delta leaves this value out and is listed as resizable="1", so a missing value means
    // resizable; Alpha needs the explicit 0. A missing Printable, by contrast, reads as 0.
    SetRegistryNumber(key + "\\Alpha", "Resizeable", 0);
    SetRegistryText(key + "\\Alpha", "Translation", "alpha.xml");
    SetRegistryText(key + "\\Beta", "Label", "Beta has no ProgID");
    SetRegistryText(key + "\\Delta", "ProgID", "Kestro7300.DeltaUi.1");
    SetRegistryText(key + "\\Delta", "ClassID", "6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");  // no braces: no class
    SetRegistryValue(key + "\\Delta", "Label", REG_SZ, "Cut", 3);                       // no NUL: the key name
    SetRegistryText(key + "\\Delta", "FunctionType", "3");                               // not a number: kind 2
    SetRegistryText(key + "\\Gamma", "ProgID", "Kestro7300.GammaUi.1");
    SetRegistryNumber(key + "\\Gamma", "Concealed", 1);
    // Notes made so far are taken away, so the check below sees just those from the registry
    // functions.
    Dtm().TakeNotes();
    EXPECT_EQ(S_OK, Dtm().CreateFunctionsFromRegistry(u"Functions"));
    EXPECT_EQ(std::string(kModuleFunctionList) +
                  "<StandardFunction \tfdt:name=\"Alpha\" \thelp=\"Alpha help\" \tfunctionId=\"8\" "
                  "\tprintableStandardFunction=\"1\" \tresizableStandardFunction=\"0\"><Status \ttoggle=\"0\" "
                  "\tchecked=\"0\" \tenabled=\"1\" \thidden=\"0\" \tseparator=\"0\"/><appId:ApplicationId "
                  "applicationId=\"fdtConfiguration\"/></StandardFunction>"
                  "<Function \tlabel=\"Delta\" \tfdt:name=\"Delta\" \thelp=\"\" \thasGUI=\"1\" \tfunctionId=\"9\" "
                  "\tprintable=\"0\" \tresizable=\"1\"><Status \ttoggle=\"0\" \tchecked=\"0\" \tenabled=\"1\" "
                  "\thidden=\"0\" \tseparator=\"0\"/></Function>",
              FunctionList());  // Gamma (id 10) is concealed
    // Alpha alone names a translation file. The note carries the id 8, so the number is assigned
    // before the file is merged.
    EXPECT_EQ((std::vector<std::string>{"merge 8 alpha.xml"}), Dtm().TakeNotes());
    // The lookup hands out a pointer to the container's own record and not a copy, which is why
    // the test looks at it again after the table has grown.
    TestFunctionInfo* alpha = nullptr;
    ASSERT_EQ(S_OK, Dtm().GetFunctionInfoFromId(8, &alpha));
    EXPECT_EQ(std::string("Alpha tool"), alpha->m_strLabel);
    ASSERT_NE(nullptr, alpha->m_pClsid);
    EXPECT_EQ(MakeGuid("6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"), *alpha->m_pClsid);
    TestFunctionInfo* gamma = nullptr;
    // Concealment keeps a function out of the list but not out of the table: it has a number and
    // can be found by it.
    ASSERT_EQ(S_OK, Dtm().GetFunctionInfoFromId(10, &gamma));
    EXPECT_EQ(std::string("Kestro7300.GammaUi.1"), gamma->m_strActiveXProgID);
    // Gamma has a ProgID but no ClassID value, and the class pointer stays null; it is not filled
    // in from the ProgID.
    EXPECT_EQ(nullptr, gamma->m_pClsid);
    // A record handed out earlier stays valid when the table grows again; a missing key adds nothing.
    SetRegistryText(key + "2\\Omega", "ProgID", "Kestro7300.OmegaUi.1");
    // A second key adds to the same table. Omega gets 11, because the concealed Gamma counts
    // towards the highest id.
    EXPECT_EQ(S_OK, Dtm().CreateFunctionsFromRegistry(u"Functions2"));
    EXPECT_EQ(std::string("Alpha tool"), alpha->m_strLabel);
    TestFunctionInfo* omega = nullptr;
    EXPECT_EQ(S_OK, Dtm().GetFunctionInfoFromId(11, &omega));
    EXPECT_EQ(S_OK, Dtm().CreateFunctionsFromRegistry(u"Missing"));
    // The missing key was answered with S_OK, so the absence of an id 12 is what shows that
    // nothing was added.
    EXPECT_EQ(E_FAIL, Dtm().GetFunctionInfoFromId(12, &omega));
}

// A subkey name too long for the walk's buffer ends it; an empty table numbers from 1.
class EmptyTableTest : public FunctionContainerTest {
protected:
    // The single default row makes a table without functions. Returning no rows at all would bring
    // in the module DTM's table.
    std::vector<TestFunctionInfo> Table() override { return {TestFunctionInfo{}}; }
};

TEST_F(EmptyTableTest, RegistryFunctionsAreNumberedFromOne) {
    EXPECT_EQ("", FunctionList());
    const std::string key = "Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\";
    // The long name comes before Zulu in both creation and alphabetical order, so the walk meets
    // it first and does not reach Zulu, though it still reports S_OK.
    SetRegistryText(key + "Long\\" + std::string(99, 'A'), "ProgID", "Kestro7300.LongUi.1");
    SetRegistryText(key + "Long\\Zulu", "ProgID", "Kestro7300.ZuluUi.1");
    EXPECT_EQ(S_OK, Dtm().CreateFunctionsFromRegistry(u"Long"));
    EXPECT_EQ("", FunctionList());
    SetRegistryText(key + "Short\\Zulu", "ProgID", "Kestro7300.ZuluUi.1");
    EXPECT_EQ(S_OK, Dtm().CreateFunctionsFromRegistry(u"Short"));
    // The same Zulu entry is accepted here, so nothing in the entry itself kept it out before. It
    // gets number 1, so the walk that was cut short used up no number.
    EXPECT_EQ((std::vector<std::string>{"Function 1"}), ElementsOf(FunctionList()));
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {
// Other DTM parts reach the container by position: the interface's methods in their slots, then
// the container's own virtual operations in their order.
TEST(FunctionContainerLayout, SlotsInTheirOrder) {
    using C = CxtFDT_BaseFunctionContainerImpl<CTestModuleDtm>;
    // Slots 0 to 2 belong to IUnknown, so the interface's first method is in 3. With the last one
    // in 11, the interface has nine methods of its own.
    EXPECT_EQ(VtableSlot(&IxtFdtActiveXContainer::GetActiveXFunctionList), 3u);
    EXPECT_EQ(VtableSlot(&IxtFdtActiveXContainer::UserMessage), 11u);
    const std::optional<std::size_t> first = VtableSlot(&C::CreateFunctionsFromRegistry);
    // The slot is optional, so it is checked before it is read; the comparisons below all count
    // from it.
    ASSERT_TRUE(first);
    // The container's operations must lie behind the interface, but their exact start is left
    // open. What is fixed is that the five follow each other without a gap, so a virtual method
    // inserted between them would move the later ones.
    EXPECT_GT(*first, 11u);
    EXPECT_EQ(VtableSlot(&C::CloseAddFuncGUI), *first + 1);
    EXPECT_EQ(VtableSlot(&C::FunctionInfoFromRegistry), *first + 2);
    EXPECT_EQ(VtableSlot(&C::GetFunctionString), *first + 3);
    EXPECT_EQ(VtableSlot(&C::RunApplication), *first + 4);
}
}  // namespace
}  // namespace xt::test
