// The module DTM on its own, as the frame places and reads it: its function table and channels,
// the position from the parameter document's slave address, its parameter, information and
// identification documents, scan progress, a newly added device DTM, the scan range chosen in the
// frame's dialog, and Communicate before communication is set.
#include <gtest/gtest.h>

#include "fdt_document.h"
#include "framehost/road.h"
#include "slotdtm_fixture.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;

// The document the frame host hands a module DTM to place it.
std::u16string ParameterDocument(LONG slaveAddress) { return xt::frame::ModuleParameterDocument(kModuleTag, slaveAddress); }

// Calls one module DTM the way a frame does and checks what it answers, what it keeps in its
// parameters and what it tells the frame. The fixture supplies the module and a frame that records
// the calls it receives. A test usually takes the module to running or configured first, makes its
// call, and then reads the result back through Position, Parameter, a returned document or the
// recorded calls. Refusals are checked for their result and often for the value they had to leave
// alone. The arithmetic of overall scan progress is tested by itself, without module or frame.
class ModuleDtm : public ModuleDtmTest {
protected:
    // Expansion and slot as the handler holds them.
    std::pair<int, int> Position() {
        const CComVariant unit = Module().Parameter(PAR_ID_Expansion);
        const CComVariant slot = Module().Parameter(PAR_ID_Slot);
        // The type is checked because bVal reads one byte of the variant's union, which means
        // something only when the variant holds a VT_UI1.
        EXPECT_EQ(VT_UI1, unit.vt);
        EXPECT_EQ(VT_UI1, slot.vt);
        return {unit.bVal, slot.bVal};
    }
    // What the frame was told as progress: percent and shown, in order.
    std::vector<std::pair<std::string, std::string>> Progress(std::size_t n) {
        std::vector<std::pair<std::string, std::string>> progress;
        // Waits for n calls and then converts whatever was recorded, so the result can be shorter
        // than n when the wait runs out.
        for (const FrameCall& c : Frame().WaitForCallsOf("OnProgress", n))
            progress.emplace_back(Narrow(c.args[2]), Narrow(c.args[3]));
        return progress;
    }
};

TEST_F(ModuleDtm, FunctionsStandInTheirOrderWithOnlyTheFirstTwoListed) {
    // The table comes back as a bare array that the caller owns; the array form of unique_ptr
    // frees it with delete[].
    std::unique_ptr<SxtFDT_FunctionInfo<CDtmObj73K1200G>[]> table(CDtmObj73K1200G::GetFunctionTable());
    struct Row {
        int id;
        const char* name;
        int kind;
        int applicationId;
        BYTE flags;
        const char* progId;
        CLSID clsid;
        BOOL printable, resizable;
    };
    // The order of the rows is part of the expectation: id 3 stands sixth, between 6 and 7, so a
    // table sorted by id fails. The first two rows carry flags 1 and the other five carry 3.
    const Row rows[] = {
        {1, "HART Settings", eStandardFunction, 10, 1, "OrvelKestro7300.OrvelHartDTM_HartSettings", CLSID_HartSettings,
         TRUE, FALSE},
        {2, "Device List", eActiveXFunction, 0, 1, "OrvelKestro7300.Hart73K1200G_DeviceListCtrl", CLSID_DeviceListCtrl,
         FALSE, TRUE},
        {4, "Set DeviceDTM Address", eActiveXFunction, 0, 3, "OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl",
         CLSID_SetDevDtmAddrCtrl, FALSE, FALSE},
        {5, "Change Slave Address", eActiveXFunction, 0, 3, "OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl",
         CLSID_SetSlaveAddrCtrl, FALSE, FALSE},
        {6, "Get Address for DTM", eActiveXFunction, 0, 3, "OrvelKestro7300.Hart73K1200G_GetAddrForDtm",
         CLSID_GetNewAddressForDtmCtrl, FALSE, FALSE},
        {3, "Set DTM and Device Address", eActiveXFunction, 0, 3, "OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr",
         CLSID_SetDevAndDtmAddrCtrl, FALSE, FALSE},
        {7, "Set Scan Range", eActiveXFunction, 0, 3, "xtFDT.xtHrtFdtScanRangeActiveX", CLSID_ScanRangeActiveX, FALSE,
         FALSE},
    };
    // The array carries no length, so the number of expected rows decides how far it is read.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& f = table[i];
        const Row& r = rows[i];
        EXPECT_EQ(r.id, f.m_nFunctionId) << i;
        EXPECT_STREQ(r.name, f.m_strName) << r.id;
        EXPECT_STREQ(r.name, f.m_strLabel) << r.id;
        EXPECT_EQ(r.kind, f.m_nFuncType) << r.id;
        EXPECT_EQ(r.applicationId, f.m_nApplicationId) << r.id;
        EXPECT_EQ(r.flags, f.m_byFlags) << r.id;
        EXPECT_STREQ(r.progId, f.m_strActiveXProgID) << r.id;
        // An assertion rather than an expectation, because the next line dereferences the pointer.
        ASSERT_TRUE(f.m_pClsid) << r.id;
        EXPECT_TRUE(IsEqualGUID(r.clsid, *f.m_pClsid)) << r.id;
        EXPECT_EQ(r.printable, f.m_bPrintable) << r.id;
        EXPECT_EQ(r.resizable, f.m_bResizable) << r.id;
        EXPECT_EQ(1u, f.m_dwMinUserLevel) << r.id;
        EXPECT_EQ(0xFFFFFFFFu, f.m_dwOperationPhases) << r.id;
        EXPECT_EQ(nullptr, f.m_strIconName) << r.id;
    }
    // Index 7 is the entry after the seven rows. A reader without a length stops at its function
    // type 0, so a function added to the table has to go before it.
    EXPECT_EQ(0, table[7].m_nFuncType);  // the end of the table
}

TEST_F(ModuleDtm, ANewDataSetHasEightHartChannels) {
    // Running is enough for the channels to exist; the parameter document further down needs
    // Config as well.
    Module().Running(kModuleDeviceType);
    CComPtr<IDtmChannel> idtm = Module().Ask<IDtmChannel>();
    CComPtr<IUnknown> channels;
    ASSERT_EQ(S_OK, idtm->GetChannels(&channels));
    LONG count = 0;
    AskFor<IChannelCollection>(channels)->get_Count(&count);
    // Stops here on a wrong count, since the loop below asks for channels 1 to 8 by number.
    ASSERT_EQ(8, count);
    for (int i = 1; i <= 8; ++i) {
        // Channels are counted from 1, and each must answer to both the HART interface and the
        // general communication interface.
        CComPtr<IUnknown> channel = ChannelOf(Module().Get(), i);
        EXPECT_TRUE(AskFor<IHartCommChannel>(channel)) << i;
        EXPECT_TRUE(AskFor<IFdtCommunication>(channel)) << i;
    }
    // Their names, as the parameter document refers to them.
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(kPlanningEngineer), vb); }));
    // Read after Config, because a module that is merely running answers GetParameters with
    // S_FALSE and hands out no document.
    CComBSTR document;
    ASSERT_EQ(S_OK, Module().Ask<IDtmParameter>()->GetParameters(nullptr, &document));
    for (int i = 1; i <= 8; ++i)
        EXPECT_NE(std::u16string::npos, document.View().find(u"HartCommChannel" + xt::AnsiToUtf16(std::to_string(i))))
            << i;
}

TEST_F(ModuleDtm, TheSlaveAddressOfTheParameterDocumentPlacesTheModule) {
    Module().Configured(kModuleDeviceType);
    // The address is expansion times 100 plus slot: 205 gives 2 and 5, 636 gives 6 and 36. 637
    // would need slot 37 and 700 expansion 7, and both are refused, so 636 is the highest address
    // accepted here. The cases build on each other and cannot be reordered without changing the
    // expected positions of the refused ones.
    struct Case {
        LONG slaveAddress;
        HRESULT expected;
        std::pair<int, int> position;
    };
    // Each refused address leaves the position of the case before it.
    for (const Case& c : {Case{205, S_OK, {2, 5}}, Case{637, E_INVALIDARG, {2, 5}}, Case{636, S_OK, {6, 36}},
                          Case{700, E_INVALIDARG, {6, 36}}, Case{-1, E_INVALIDARG, {6, 36}}, Case{0, S_OK, {0, 0}}}) {
        CComPtr<IXMLDOMDocument2> doc = LoadFdtDocument(Narrow(ParameterDocument(c.slaveAddress)));
        ASSERT_TRUE(doc);
        // Calls the handler directly, so the refusal appears as the plain error code; through
        // IDtmParameter the same refusal reads S_FALSE.
        EXPECT_EQ(c.expected, Dtm().DoParameterSetting(doc)) << c.slaveAddress;
        EXPECT_EQ(c.position, Position()) << c.slaveAddress;
    }
    // Without a slave address nothing is placed.
    CComPtr<IXMLDOMDocument2> none = LoadFdtDocument(
        "<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"MODULE\"/></FDT>");
    EXPECT_TRUE(FAILED(Dtm().DoParameterSetting(none)));
    // The position is still the one that address 0 set in the last case.
    EXPECT_EQ(std::make_pair(0, 0), Position());
}

// A slave address that is not a whole number is refused as a missing one is, and places nothing.
TEST_F(ModuleDtm, ASlaveAddressThatIsNotAWholeNumberIsRefused) {
    Module().Configured(kModuleDeviceType);
    CComPtr<IXMLDOMDocument2> placed = LoadFdtDocument(Narrow(ParameterDocument(103)));
    // Address 103 puts the module at expansion 1, slot 3. No text in the list below contains 103,
    // so a refused text that was applied in part would show as another position.
    ASSERT_EQ(S_OK, Dtm().DoParameterSetting(placed));
    const std::u16string good = ParameterDocument(103);
    // Several texts begin with a valid number, so a parser that stops at the first bad character
    // would read "205.5" as 205 and move the module to 2 and 5. "2147483648" is one more than the
    // largest LONG, and the empty text and the lone signs hold no digits at all.
    for (const char16_t* text : {u"", u"205.5", u"205,0", u" 205", u"205 ", u"2e2", u"0x10", u"+", u"-", u"2147483648",
                                 u"--205"}) {
        std::u16string document = good;
        // The search includes the quotation marks, so the whole attribute value is replaced: three
        // digits and two quotes make the length of 5. If the text were not found, replace would
        // throw.
        document.replace(document.find(u"\"103\""), 5, std::u16string(u"\"").append(text).append(u"\""));
        CComPtr<IXMLDOMDocument2> doc = LoadFdtDocument(Narrow(document));
        ASSERT_TRUE(doc) << Narrow(text);
        // Any failure code is accepted here, unlike the out-of-range addresses, which must give
        // E_INVALIDARG.
        EXPECT_TRUE(FAILED(Dtm().DoParameterSetting(doc))) << Narrow(text);
        EXPECT_EQ(std::make_pair(1, 3), Position()) << Narrow(text);
    }
    // A leading plus and leading zeros are allowed. "0036" must be read as decimal 36, giving
    // expansion 0 and slot 36; read as octal it would be 30 and give slot 30.
    for (const auto& [text, position] : {std::pair{u"+205", std::pair{2, 5}}, std::pair{u"0036", std::pair{0, 36}}}) {
        std::u16string document = good;
        document.replace(document.find(u"\"103\""), 5, std::u16string(u"\"").append(text).append(u"\""));
        EXPECT_EQ(S_OK, Dtm().DoParameterSetting(LoadFdtDocument(Narrow(document)))) << Narrow(text);
        EXPECT_EQ(position, Position()) << Narrow(text);
    }
}

// As the frame places it: the document through IDtmParameter, its slave address read back from
// the module's own document and from its parameters; a refused address changes neither and is
// reported to the frame.
TEST_F(ModuleDtm, TheFramePlacesTheModuleThroughItsParameterDocument) {
    Module().Configured(kModuleDeviceType);
    CComPtr<IDtmParameter> parameters = Module().Ask<IDtmParameter>();
    auto set = [&](LONG slaveAddress) {
        const CComBSTR document(ParameterDocument(slaveAddress).c_str());
        VARIANT_BOOL ok = VARIANT_FALSE;
        // The call is made on the frame's own thread, as a frame would make it. RunOnThread hands
        // back the call's result, so the locals captured by reference are still alive while it
        // runs.
        const HRESULT hr = xt::RunOnThread(Frame().ThreadId(),
                                           [&] { return parameters->SetParameters(CComBSTR(u"FDT"), document, &ok); });
        return std::make_pair(hr, ok);
    };
    // Reads the address from the document the module writes itself, which shows what a frame would
    // store, independently of the two parameters that Position reads.
    auto slaveAddressShown = [&] {
        CComBSTR document;
        EXPECT_EQ(S_OK, parameters->GetParameters(nullptr, &document));
        const std::u16string text(document.View());
        const std::u16string key = u"<SlaveAddress slaveAddress=\"";
        const std::size_t at = text.find(key);
        // Without the element the whole document is returned, so the failing comparison prints
        // what the module really wrote.
        if (at == std::u16string::npos) return Narrow(text);
        // Takes the text between the quote that ends the key and the next one; for 205 the length
        // works out to 3.
        return Narrow(text.substr(at + key.size(), text.find(u'"', at + key.size()) - at - key.size()));
    };
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), set(205));
    EXPECT_EQ(std::make_pair(2, 5), Position());
    EXPECT_EQ("205", slaveAddressShown());
    // An accepted address reports nothing, so the three messages awaited below belong to the
    // refused ones.
    EXPECT_TRUE(Frame().CallsOf("OnErrorMessage").empty());

    // 237 has a valid expansion 2 but slot 37, 700 has slot 0 but expansion 7, and -1 is negative,
    // so each part of the range is tried on its own.
    for (LONG refused : {237L, 700L, -1L}) {
        EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), set(refused)) << refused;
        EXPECT_EQ(std::make_pair(2, 5), Position()) << refused;
        EXPECT_EQ("205", slaveAddressShown()) << refused;
    }
    // Waits for the messages, one per refused address, instead of expecting them to be there when
    // SetParameters returns.
    const std::vector<FrameCall> errors = Frame().WaitForCallsOf("OnErrorMessage", 3);
    ASSERT_EQ(3u, errors.size());
    for (const FrameCall& error : errors) {
        // The arguments are joined before the search, so the check does not depend on which of
        // them carries the text.
        std::string text;
        for (const auto& arg : error.args) text += Narrow(arg) + " ";
        EXPECT_NE(std::string::npos, text.find("An error occurred during IDtmParameter::SetParameters")) << text;
    }
}

TEST_F(ModuleDtm, TheParameterDocumentCarriesTheSlaveAddressOfUnitAndSlot) {
    Module().Running(kModuleDeviceType);
    // A marker that is never dereferenced, there to show that the call leaves the output pointer
    // alone. It must stay a plain BSTR, because CComBSTR would try to free it.
    BSTR untouched = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(S_FALSE, Module().Ask<IDtmParameter>()->GetParameters(nullptr, &untouched));  // running
    EXPECT_EQ(reinterpret_cast<BSTR>(0x1), untouched);
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(kPlanningEngineer), vb); }));
    // Sets the two parts directly as bytes, without a parameter document; the document must then
    // combine them as 2 * 100 + 5 = 205.
    ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_Expansion, CComVariant(BYTE{2})));
    ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_Slot, CComVariant(BYTE{5})));
    // The tag contains markup characters on purpose; they must come out as &lt; and &gt; or the
    // document would no longer parse.
    ASSERT_EQ(S_OK, Module().SetParameter(eTagID, CComVariant(u"M<1>")));
    CComBSTR document;
    ASSERT_EQ(S_OK, Module().Ask<IDtmParameter>()->GetParameters(nullptr, &document));
    const std::u16string text(document.View());
    // The search text includes line breaks, the tab and the trailing space, so the layout of the
    // document's end is fixed as well as its content.
    EXPECT_NE(std::u16string::npos,
              text.find(u"<BusInformation>\n<SlaveAddress slaveAddress=\"205\"/>\n</BusInformation>\t</DtmDevice> </FDT> "))
        << Narrow(text);
    EXPECT_NE(std::u16string::npos, text.find(u"<DtmDevice fdt:tag=\"M&lt;1&gt;\">")) << Narrow(text);
    // Position 0 means the document begins with exactly this text, including the run of tabs
    // before the equals sign.
    EXPECT_EQ(0u, text.find(u"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" "));
    EXPECT_TRUE(LoadFdtDocument(Narrow(text)));
}

TEST_F(ModuleDtm, InformationComesFromTheTemplateOfTheFramesVersion) {
    Module().Running(kModuleDeviceType);
    CComBSTR info;
    ASSERT_EQ(S_OK, Module().Ask<IDtmInformation>()->GetInformation(&info));
    const std::u16string text(info.View());
    // The closing "/>" right after the minor version matters: the 1.2.1 template has a release
    // attribute there and would not match.
    EXPECT_NE(std::u16string::npos, text.find(u"<FDTVersion major=\"1\" minor=\"2\"/>")) << Narrow(text);
    EXPECT_NE(std::u16string::npos, text.find(u"name=\"HART 73K-1200G DTM\""));
    EXPECT_NE(std::u16string::npos, text.find(u"<fdt:VersionInformation name=\"HART 73K-1200G\""));
    EXPECT_EQ(std::u16string::npos, text.find(u"DtmSchemaPath"));
    // The check covers only the end of the path, so it does not depend on the folder the icon lies
    // in.
    EXPECT_NE(std::u16string::npos, text.find(u"OrvelHART_73K_1200G.ico\"/>"));
    EXPECT_TRUE(LoadFdtDocument(Narrow(text)));
}

TEST_F(ModuleDtm, AnFdt121FrameGetsTheSchemaPathsOfBothHartCategories) {
    frame_ = std::make_unique<TestFrame>(true);
    // The new wrapper takes its own reference to the same DTM object before the assignment
    // destroys the old wrapper, so the object stays alive through the exchange.
    module_ = std::make_unique<FramedDtm>(*frame_, CComPtr<IxtFdtBaseDTM>(module_->Get()), kModuleTag);
    // This test takes the start-up steps one by one instead of calling Running, because the
    // frame's version has to be passed in through Environment2.
    ASSERT_EQ(S_OK, Module().Ask<IPersistStreamInit>()->InitNew());
    // The release attribute is what tells this frame from a plain 1.2 one and leads to the
    // template with the schema paths.
    const CComBSTR frameInfo(u"<FDT xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\"><FrameVersion>"
                             u"<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"1\"/></FrameVersion></FDT>");
    CComPtr<IDtm2> idtm2 = Module().Ask<IDtm2>();
    IFdtContainer* container = Frame().Container();
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(), [&] {
        return idtm2->Environment2(CComBSTR(kModuleTag), container, frameInfo, &vb);
    }));
    CComBSTR info;
    ASSERT_EQ(S_OK, Module().Ask<IDtmInformation>()->GetInformation(&info));
    const std::u16string text(info.View());
    EXPECT_NE(std::u16string::npos, text.find(u"<FDTVersion major=\"1\" minor=\"2\" release=\"1\"/>")) << Narrow(text);
    const std::u16string folder = xt::AnsiToUtf16(XT_SLOTDTM_TRANSLATIONS_DIR);
    // The path ends in the category's own id with no file extension, and the search includes the
    // closing quote, so anything appended to it would fail.
    EXPECT_NE(std::u16string::npos, text.find(u"fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\" fdt:path=\"" +
                                              folder + u"\\XML Schemas\\036D1498-387B-11D4-86E1-00E0987270B9\""))
        << Narrow(text);
    EXPECT_NE(std::u16string::npos, text.find(u"fdt:busCategory=\"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D\" fdt:path=\"" +
                                              folder + u"\\XML Schemas\\98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D\""));
    EXPECT_NE(std::u16string::npos, text.find(u"<fdt:DeviceIcon path=\"" + folder + u"\\OrvelHART_73K_1200G.ico\"/>"));
    // This id and the data set id below stand only in the 1.2.1 template, so finding them confirms
    // which template was used.
    EXPECT_NE(std::u16string::npos, text.find(u"dtmDevTypeID=\"2975AF50-E371-46bb-B6FB-C69E91105A14\""));
    EXPECT_NE(std::u16string::npos, text.find(u"<fdt:Current dataSetID=\"7CFF6541-FAFC-4F3C-A618-6447EF4E9611\"/>"));
}

TEST_F(ModuleDtm, DeviceIdentificationNamesTheModuleType) {
    CComBSTR ident;
    CComPtr<IDtmInformation2> info2 = Module().Ask<IDtmInformation2>();
    // The first argument must leave no trace: the complete document is compared below, and the
    // word passed here does not occur in it.
    ASSERT_EQ(S_OK, info2->GetDeviceIdentificationInformation(CComBSTR(u"ignored"),
                                                              CComBSTR(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8"), &ident));
    EXPECT_EQ(u"<FDT xmlns=\"x-schema:OrvelNexDeviceTypeIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
              u"<DeviceIdentifications fdt:busCategory=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\"><DeviceIdentification>"
              u"<IdBusProtocol moduleType=\"0x17272A3F\"/></DeviceIdentification></DeviceIdentifications></FDT>",
              std::u16string(ident.View()));
    // The caller's protocol text cannot change the document.
    ident.Empty();
    // The text would close the attribute and open a new element if it were copied as it is.
    // Escaped, it remains one attribute value. The first argument may also be null.
    ASSERT_EQ(S_OK, info2->GetDeviceIdentificationInformation(nullptr, CComBSTR(u"x\"/><y a=\""), &ident));
    EXPECT_NE(std::u16string::npos, ident.View().find(u"fdt:busCategory=\"x&quot;/&gt;&lt;y a=&quot;\""));
}

// The overall percent after each report, and whether the scan goes on.
TEST(OverallScanProgress, ChannelsAddUpTheirSharesWhichNeverGoBack) {
    COverallScanProgress progress;
    LONG percent = -1;
    bool running = false;
    // Without a preceding Start the call returns false, which tells the caller that this report
    // belongs to no overall scan.
    EXPECT_FALSE(progress.Report(0, TRUE, 50, &percent, &running));  // no overall scan: stands alone
    progress.Start(3);
    EXPECT_EQ(3, progress.MaxChannels());
    std::vector<std::pair<LONG, bool>> seen;
    // The overall percent is the sum of the channels divided by their number, rounded down: 100/3
    // = 33, 200/3 = 66, 300/3 = 100. Adding up rounded shares would end at 99. The scan counts as
    // running until the third channel has reported, although none of the reports shows progress.
    for (BYTE channel : {BYTE{0}, BYTE{1}, BYTE{2}}) {
        ASSERT_TRUE(progress.Report(channel, FALSE, 100, &percent, &running));
        seen.emplace_back(percent, running);
    }
    EXPECT_EQ((std::vector<std::pair<LONG, bool>>{{33, true}, {66, true}, {100, false}}), seen);
    // The end of the last channel also ends the overall scan, which puts the channel count back to
    // 0.
    EXPECT_EQ(0, progress.MaxChannels());

    progress.Start(2);
    // Channel 1 has not reported yet and counts as 0, so the result is (60 + 0) / 2 = 30.
    ASSERT_TRUE(progress.Report(0, TRUE, 60, &percent, &running));
    EXPECT_EQ(30, percent);
    ASSERT_TRUE(progress.Report(0, TRUE, 40, &percent, &running));  // kept at 60
    EXPECT_EQ(30, percent);
    ASSERT_TRUE(progress.Report(0, TRUE, 150, &percent, &running));  // beyond the whole: unchanged
    EXPECT_EQ(30, percent);
    // The first report of channel 1 is cut from 250 to 100, which gives (60 + 100) / 2 = 80.
    // Channel 0 had its 150 ignored instead, because it already had an entry.
    ASSERT_TRUE(progress.Report(1, FALSE, 250, &percent, &running));  // a new entry is clamped
    EXPECT_EQ(80, percent);
    EXPECT_TRUE(running);  // channel 0 still shows progress
    ASSERT_TRUE(progress.Report(0, FALSE, 100, &percent, &running));
    EXPECT_EQ(100, percent);
    EXPECT_FALSE(running);
    // A new overall scan starts over at any time.
    progress.Start(4);
    // Channels count from 0, so 3 is the last of four. The sum holds nothing from the earlier
    // scan: 20 / 4 = 5.
    ASSERT_TRUE(progress.Report(3, TRUE, 20, &percent, &running));
    EXPECT_EQ(5, percent);
}

TEST_F(ModuleDtm, ScanProgressReachesTheFrameUnderItsTitleAndEndsHidden) {
    Module().Running(kModuleDeviceType);
    CComPtr<IHartGateway> gateway = Module().Ask<IHartGateway>();
    // Channel 255 stands for the overall scan and not for a real channel. With the show flag FALSE
    // it starts nothing and is refused, and the frame must hear nothing of it.
    EXPECT_EQ(E_INVALIDARG, gateway->UpdateProgressForScan(255, FALSE, 3));
    EXPECT_TRUE(Frame().CallsOf("OnProgress").empty());
    // With channel 255 and TRUE the last argument is the number of channels to scan, not a
    // percentage.
    ASSERT_EQ(S_OK, gateway->UpdateProgressForScan(255, TRUE, 3));
    EXPECT_EQ(3, Dtm().MaxScanChannels());
    for (BYTE channel : {BYTE{0}, BYTE{1}, BYTE{2}}) ASSERT_EQ(S_OK, gateway->UpdateProgressForScan(channel, FALSE, 100));
    EXPECT_EQ(0, Dtm().MaxScanChannels());
    // Shown progress may be overtaken on its way; the end of the scan always arrives, last.
    std::vector<std::pair<std::string, std::string>> progress;
    // How many reports arrive is not fixed, so the loop waits for one more each time until the
    // last one is hidden. The bound of seven keeps a missing end from looping forever.
    for (std::size_t n = 1; n < 8; ++n) {
        progress = Progress(n);
        if (!progress.empty() && progress.back().second == "false") break;
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(std::make_pair(std::string("0"), std::string("true")), progress.front());
    EXPECT_EQ(std::make_pair(std::string("100"), std::string("false")), progress.back());
    EXPECT_EQ(u"Scanning ...", Frame().CallsOf("OnProgress").front().args[1]);
}

// A scan reports its progress on its own thread, each report at the frame when the call returns:
// none is dropped or overtaken, and the end comes before the scan does anything after it.
TEST_F(ModuleDtm, EachScanProgressReportReachesTheFrameBeforeItsCallReturns) {
    Module().Running(kModuleDeviceType);
    CComPtr<IHartGateway> gateway = Module().Ask<IHartGateway>();
    // No overall scan is started first, so the percentages must reach the frame undivided.
    const std::pair<LONG, LONG> reports[] = {{TRUE, 0}, {TRUE, 10}, {TRUE, 20}, {TRUE, 30}, {FALSE, 100}};
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [show, percent] : reports) {
        ASSERT_EQ(S_OK, gateway->UpdateProgressForScan(0, show, percent));
        expected.emplace_back(std::to_string(percent), show ? "true" : "false");
        std::vector<std::pair<std::string, std::string>> told;
        // Reads the recorded calls without waiting, which is the point of the test: a report still
        // on its way would be missing here. Comparing the whole list also catches repeats and a
        // changed order.
        for (const FrameCall& c : Frame().CallsOf("OnProgress")) told.emplace_back(Narrow(c.args[2]), Narrow(c.args[3]));
        EXPECT_EQ(expected, told);
    }
}

TEST_F(ModuleDtm, ANewDeviceDtmOpensTheAddressFunctionOnlyForWhoMayChangeTheProject) {
    Module().Configured(kModuleDeviceType);
    CComPtr<IHartGateway> gateway = Module().Ask<IHartGateway>();
    // The call stores the child's id and its channel in two parameters and then has the frame open
    // function 4, the one for setting a device DTM's address.
    ASSERT_EQ(S_OK, gateway->DeviceDtmAdded(CComBSTR(u"CHILD_1"), CComBSTR(u"HartCommChannel2")));
    EXPECT_EQ(u"CHILD_1", Text(Module().Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    EXPECT_EQ(u"HartCommChannel2", Text(Module().Parameter(PAR_ID_SelectedChannel).bstrVal));
    const auto opened = Frame().WaitForCallsOf("OpenActiveXControlRequest", 1);
    ASSERT_EQ(1u, opened.size());
    EXPECT_NE(std::u16string::npos, opened[0].args[1].find(u"functionId=\"4\"")) << Narrow(opened[0].args[1]);

    // While the frame holds the data set nothing happens.
    CComPtr<IFdtEvents> events = Module().Ask<IFdtEvents>();
    ASSERT_EQ(S_OK, events->OnLockDataSet(CComBSTR(kModuleTag), nullptr));
    // A locked data set is no error for the caller: the answer is S_OK, and the id checked next is
    // still that of the first child.
    EXPECT_EQ(S_OK, gateway->DeviceDtmAdded(CComBSTR(u"CHILD_2"), CComBSTR(u"HartCommChannel3")));
    EXPECT_EQ(u"CHILD_1", Text(Module().Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    VARIANT_BOOL unlocked = VARIANT_FALSE;
    ASSERT_EQ(S_OK, events->OnUnlockDataSet(CComBSTR(kModuleTag), nullptr, &unlocked));

    EXPECT_EQ(1u, Frame().CallsOf("OpenActiveXControlRequest").size());
}

TEST_F(ModuleDtm, ANewDeviceDtmIsNoObserversToAddress) {
    Module().Configured(kModuleDeviceType, kObserver);
    EXPECT_EQ(S_OK, Module().Ask<IHartGateway>()->DeviceDtmAdded(CComBSTR(u"CHILD"), CComBSTR(u"HartCommChannel4")));
    // "x" is the value the parameter has before any child is added, as the next test also finds
    // after InitNew alone.
    EXPECT_EQ(u"x", Text(Module().Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    EXPECT_TRUE(Frame().CallsOf("OpenActiveXControlRequest").empty());
}

TEST_F(ModuleDtm, ANewDeviceDtmBeforeTheDataSetIsSetUpChangesNothing) {
    // InitNew alone, with no configuration and no user role, is the earliest state in which a
    // child could be announced.
    ASSERT_EQ(S_OK, Module().Ask<IPersistStreamInit>()->InitNew());
    EXPECT_EQ(S_OK, Module().Ask<IHartGateway>()->DeviceDtmAdded(CComBSTR(u"CHILD"), CComBSTR(u"HartCommChannel1")));
    EXPECT_EQ(u"x", Text(Module().Parameter(PAR_ID_NewDeviceDtmId).bstrVal));
    EXPECT_TRUE(Frame().CallsOf("OpenActiveXControlRequest").empty());
}

TEST_F(ModuleDtm, TheScanRangeIsWhatTheFramesDialogLeftInTheParameters) {
    Module().Configured(kModuleDeviceType);
    CComPtr<IHartGateway> gateway = Module().Ask<IHartGateway>();
    // The scan-range user interface the frame shows: it finds 0..63 and leaves 3..17.
    CComVariant seenStart, seenEnd;
    // The handler runs while the frame is being asked to open the dialog, so it sees the range the
    // module offers and can change it before the module reads it back.
    Frame().OnCall("OpenDialogActiveXControlRequest", [&] {
        seenStart = Module().Parameter(PAR_ID_ScanRangeStart);
        seenEnd = Module().Parameter(PAR_ID_ScanRangeEnd);
        Module().SetParameter(PAR_ID_ScanRangeStart, CComVariant(LONG{3}));
        Module().SetParameter(PAR_ID_ScanRangeEnd, CComVariant(LONG{17}));
    });
    LONG start = -1, end = -1;
    ASSERT_EQ(S_OK, gateway->GetScanRangeViaGUI(&start, &end));
    EXPECT_EQ(3, start);
    EXPECT_EQ(17, end);
    // Comparing variants checks the type too, so the limits must be LONGs; had the handler not
    // run, both would still be empty and fail here.
    EXPECT_EQ(CComVariant(LONG{0}), seenStart);
    EXPECT_EQ(CComVariant(LONG{63}), seenEnd);
    const auto calls = Frame().CallsOf("OpenDialogActiveXControlRequest");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(kModuleTag, calls[0].args[0]);
    EXPECT_NE(std::u16string::npos, calls[0].args[1].find(u"functionId=\"7\"")) << Narrow(calls[0].args[1]);

    // A dialog the user cancelled, or a frame without dialogs, leaves the range as it was.
    Frame().SetAnswer("OpenDialogActiveXControlRequest", S_OK, VARIANT_FALSE);
    // The values are reset to -1 so that the checks at the end show that neither failing call
    // wrote to its outputs.
    start = end = -1;
    EXPECT_EQ(E_FAIL, gateway->GetScanRangeViaGUI(&start, &end));
    // The two failures can be told apart: a dialog answered with VARIANT_FALSE gives E_FAIL, a
    // frame that offers no dialogs gives E_NOINTERFACE.
    Frame().HostUserInterfaces(false);
    EXPECT_EQ(E_NOINTERFACE, gateway->GetScanRangeViaGUI(&start, &end));
    EXPECT_EQ(-1, start);
    EXPECT_EQ(-1, end);
}

TEST_F(ModuleDtm, CommunicateWorksOnlyOnline) {
    Module().Configured(kModuleDeviceType);
    CComPtr<IHartGateway> gateway = Module().Ask<IHartGateway>();
    // The missing output pointer is reported as such even though the module is not online either,
    // so the argument check comes before the state check.
    EXPECT_EQ(E_INVALIDARG, gateway->Communicate(CComVariant(1), nullptr));
    // The 7 is a marker: a refused call must leave the caller's variant as it was, not clear it.
    CComVariant response(7);
    EXPECT_EQ(E_UNEXPECTED, gateway->Communicate(CComVariant(1), &response));
    EXPECT_EQ(CComVariant(7), response);
    EXPECT_EQ(dsCONFIGURED, Module().State());
}

TEST_F(ModuleDtm, SetCommunicationOutsideConfiguredIsRefused) {
    Module().Running(kModuleDeviceType);
    // The refusal comes back as S_FALSE with VARIANT_FALSE, not as a failure code, so a caller
    // that tests only for FAILED would miss it.
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Module().SetCommunication(nullptr));
    EXPECT_EQ(dsRUNNING, Module().State());
}

}  // namespace
}  // namespace xt::test
