// The DTM's data set as the frame stores it: the stream form (IPersistStreamInit) and the
// "DTM_DATA" property (IPersistPropertyBag) of a test module DTM with the module's parameters and
// eight HART channels, byte for byte; the format version; and stored data sets that must be
// refused, each leaving the DTM exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_image.h"
#include "dtm_snapshot.h"
#include "dtm_test_fixture.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "stream_test_support.h"
#include "test_channel.h"
#include "test_property_bag.h"

namespace xt::test {
namespace {

constexpr const char* kDeviceType =
    "<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:VersionInformation name=\"HART AI "
    "Module\"/></fdt:DtmDeviceType>";

// A loaded data set's values, each different from the definitions'.
ModuleParameterValues LoadedValues() {
    ModuleParameterValues values;
    values.tag = "TT-101 & <inlet>";
    values.tagStatus = 0x171;
    values.expansion = 2;
    values.slot = 5;
    values.slotStatus = 0x114;
    values.highestScanAddress = 15;
    return values;
}

class DtmPersistenceTest : public DtmTest {
protected:
    template <class I>
    static CComPtr<I> Part(IxtFdtBaseDTM* dtm) {
        CComPtr<I> part;
        dtm->QueryInterface(I::iid, reinterpret_cast<void**>(&part));
        return part;
    }
    CComPtr<IPersistStreamInit> Persist(IxtFdtBaseDTM* dtm = nullptr) { return Part<IPersistStreamInit>(dtm ? dtm : dtm_.p); }
    CComPtr<IPersistPropertyBag> BagPersist(IxtFdtBaseDTM* dtm = nullptr) {
        return Part<IPersistPropertyBag>(dtm ? dtm : dtm_.p);
    }
    static CTestModuleDtm& ClassOf(IxtFdtBaseDTM* dtm) { return *TestDtmClasses::ClassOf(dtm); }

    // Loads the bytes through IPersistStreamInit.
    HRESULT LoadStream(const std::vector<BYTE>& bytes, IxtFdtBaseDTM* dtm = nullptr) {
        TestStream stream(bytes);
        return Persist(dtm)->Load(stream);
    }
    // Loads a "DTM_DATA" property through IPersistPropertyBag.
    HRESULT LoadBag(const VARIANT& data, IxtFdtBaseDTM* dtm = nullptr) {
        CComPtr<IPropertyBag> bag = TestPropertyBag::Create(&bag_);
        bag_->Put(u"DTM_DATA", data);
        return BagPersist(dtm)->Load(bag, nullptr);
    }
    HRESULT LoadHex(const std::vector<BYTE>& bytes, IxtFdtBaseDTM* dtm = nullptr) {
        return LoadBag(CComVariant(HexText(bytes).c_str()), dtm);
    }
    // What the stream form of a save gives, in dsCONFIGURED.
    std::vector<BYTE> SaveStream(IxtFdtBaseDTM* dtm = nullptr) {
        ClassOf(dtm ? dtm : dtm_.p).PlaceInState(dsCONFIGURED);
        TestStream stream;
        EXPECT_EQ(S_OK, Persist(dtm)->Save(stream, TRUE));
        return stream.Bytes();
    }
    std::u16string SaveHex(IxtFdtBaseDTM* dtm = nullptr) {
        ClassOf(dtm ? dtm : dtm_.p).PlaceInState(dsCONFIGURED);
        CComPtr<IPropertyBag> bag = TestPropertyBag::Create(&bag_);
        EXPECT_EQ(S_OK, BagPersist(dtm)->Save(bag, TRUE, TRUE));
        const CComVariant data = bag_->Get(u"DTM_DATA");
        EXPECT_EQ(VT_BSTR, data.vt);
        return data.vt == VT_BSTR ? std::u16string(data.bstrVal, SysStringLen(data.bstrVal)) : std::u16string();
    }

    // A DTM in dsUP with a data set of its own that no stored data set here holds: the channels
    // of a new data set, a device type, changed values, a data-set state and format flags unset.
    void GiveUnloadedDtmAState() {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Dtm().InitNewDtm(&ok));
        Dtm().PutDeviceType(u"<prior/>");
        CComVariant seven(static_cast<BYTE>(7));
        DWORD status = 0x31;
        ASSERT_EQ(S_OK, Dtm().PutParameterInfo(1034, &seven, &status));
        Dtm().SetDataSetState(DSS_INVALIDMODIFIED);
        ASSERT_EQ(S_OK, Dtm().AnalyzeFormatVersionString(CComBSTR(u"{00000000-0000-0000-0000-000000000000}")));
        ASSERT_EQ(dsUP, Dtm().State());
    }

    TestChannelClasses channelClasses_;
    TestPropertyBag* bag_ = nullptr;
};

TEST_F(DtmPersistenceTest, ANewDataSetIsStoredByteForByteAndLoadsIntoAnotherDtm) {
    ASSERT_EQ(S_OK, Persist()->InitNew());
    EXPECT_EQ(dsNEWCREATED, Dtm().State());
    EXPECT_EQ(S_OK, Persist()->IsDirty());
    LONG storage = 0;
    EXPECT_EQ(S_OK, Dtm().GetStorageState(&storage));
    EXPECT_EQ(1, storage);  // a new data set stays transient

    const DataSetImage image = ModuleDataSet();
    ULARGE_INTEGER size{};
    ASSERT_EQ(S_OK, Persist()->GetSizeMax(&size));
    const std::vector<BYTE> stream = SaveStream();
    EXPECT_EQ(WithVersionWord(image.bytes), stream);
    EXPECT_EQ(stream.size(), size.QuadPart);  // what Save writes, version word included
    EXPECT_EQ(S_FALSE, Persist()->IsDirty());
    EXPECT_EQ(HexText(image.bytes), SaveHex());

    CComPtr<IxtFdtBaseDTM> fromStream = TestDtmClasses::CreateDtm();
    ASSERT_EQ(S_OK, LoadStream(stream, fromStream));
    CComPtr<IxtFdtBaseDTM> fromBag = TestDtmClasses::CreateDtm();
    ASSERT_EQ(S_OK, LoadHex(image.bytes, fromBag));
    for (IxtFdtBaseDTM* loaded : {fromStream.p, fromBag.p}) {
        EXPECT_EQ(dsEXISTINGCREATED, ClassOf(loaded).State());
        EXPECT_EQ(S_FALSE, Persist(loaded)->IsDirty());
        EXPECT_EQ(S_OK, ClassOf(loaded).GetStorageState(&storage));
        EXPECT_EQ(0, storage);
        const DtmSnapshot saved = TakeSnapshot(Dtm()), got = TakeSnapshot(ClassOf(loaded));
        EXPECT_EQ(saved.parameters, got.parameters);
        EXPECT_EQ(saved.channelNames, got.channelNames);
    }
}

TEST_F(DtmPersistenceTest, ALoadedDataSetIsStoredAgainAsItWasRead) {
    const DataSetImage image = ModuleDataSet(kDeviceType, LoadedValues(), DSS_VALIDMODIFIED);
    ASSERT_EQ(S_OK, LoadStream(WithVersionWord(image.bytes)));
    EXPECT_EQ(dsEXISTINGCREATED, Dtm().State());
    EXPECT_EQ(kDeviceType, Utf8(Dtm().DeviceType()));
    ParInfo slot, tag;
    ASSERT_EQ(S_OK, Dtm().ParCollGetItemById(1034, &slot));
    ASSERT_EQ(S_OK, Dtm().ParCollGetItemById(1, &tag));
    EXPECT_EQ("ui1:5", Describe(slot.m_vValue));
    EXPECT_EQ(0x114u, slot.m_dwStatus);
    EXPECT_EQ("bstr:TT-101 & <inlet>", Describe(tag.m_vValue));
    DWORD dataSetState = 0;
    Dtm().GetDataSetState(&dataSetState);
    EXPECT_EQ(DSS_VALIDMODIFIED, dataSetState);

    EXPECT_EQ(WithVersionWord(image.bytes), SaveStream());
    EXPECT_EQ(HexText(image.bytes), SaveHex());
    CComPtr<IxtFdtBaseDTM> other = TestDtmClasses::CreateDtm();
    ASSERT_EQ(S_OK, LoadHex(image.bytes, other));
    EXPECT_EQ(TakeSnapshot(Dtm()).parameters, TakeSnapshot(ClassOf(other)).parameters);
    EXPECT_EQ(kDeviceType, Utf8(ClassOf(other).DeviceType()));
}

// The format version: its length and its last nine characters are checked, nothing else; its
// first eight digits give the flags of the parameter records.
TEST_F(DtmPersistenceTest, FormatVersionTextsAreCheckedByLengthAndEndOnly) {
    const struct {
        const char16_t* text;
        HRESULT result;
        bool ranges, privateProps;
    } cases[] = {
        {u"{00000003-0000-0000-0000-000000000000}", S_OK, true, true},
        {u"{00000000-0000-0000-0000-000000000000}", S_OK, false, false},
        {u"{00000001-0000-0000-0000-000000000000}", S_OK, true, false},
        {u"{00000002-0000-0000-0000-000000000000}", S_OK, false, true},
        {u"{0000000f-0000-0000-0000-000000000000}", S_OK, true, true},
        {u"<00000003_ZZZZ_0000_x000_000000000000}", S_OK, true, true},  // the first 29 are not looked at
        {u"{Z0000003-0000-0000-0000-000000000000}", S_OK, false, false},  // a word that starts with no digit is 0
        {u"{00000003-0000-0000-0000-00000000000}", E_INVALIDARG, false, false},     // 37 characters
        {u"{00000003-0000-0000-0000-0000000000000}", E_INVALIDARG, false, false},   // 39 characters
        {u"{00000003-0000-0000-0000-000000000001}", E_INVALIDARG, false, false},
        {u"{00000003-0000-0000-0000-0000000000000", E_INVALIDARG, false, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, Dtm().AnalyzeFormatVersionString(CComBSTR(u"{00000000-0000-0000-0000-000000000000}")));
        EXPECT_EQ(c.result, Dtm().AnalyzeFormatVersionString(CComBSTR(c.text))) << Utf8(CComBSTR(c.text));
        EXPECT_EQ(std::make_pair(c.ranges, c.privateProps), Dtm().FormatFlags()) << Utf8(CComBSTR(c.text));
    }
    EXPECT_EQ(E_INVALIDARG, Dtm().AnalyzeFormatVersionString(nullptr));

    // A whole stored data set whose format version text only ends right loads.
    DataSetImage image;
    image.Head(nullptr, "<00000003_ZZZZ_0000_x000_000000000000}");
    AppendModuleParameters(image, LoadedValues());
    AppendModuleChannels(image);
    image.UI4(0);
    EXPECT_EQ(S_OK, LoadStream(WithVersionWord(image.bytes)));
}

// A data set of records without ranges and private properties (flags 0) loads; the next save
// writes the flags word 00000003 and full records.
TEST_F(DtmPersistenceTest, RecordsWithoutRangesLoadAndAreSavedFullAfterwards) {
    const ModuleParameterValues values = LoadedValues();
    DataSetImage image;
    image.Head(nullptr, "{00000000-0000-0000-0000-000000000000}");
    image.Count(4);
    image.UI4(1);
    image.Text(values.tag);
    image.UI4(values.tagStatus);
    image.UI4(1033);
    image.UI1(values.expansion);
    image.UI4(values.expansionStatus);
    image.UI4(1034);
    image.UI1(values.slot);
    image.UI4(values.slotStatus);
    image.UI4(1035);
    image.UI1(values.highestScanAddress);
    image.UI4(values.highestScanAddressStatus);
    AppendModuleChannels(image);
    image.UI4(0);
    ASSERT_EQ(S_OK, LoadStream(WithVersionWord(image.bytes)));
    EXPECT_EQ(std::make_pair(false, false), Dtm().FormatFlags());
    EXPECT_EQ(WithVersionWord(ModuleDataSet(nullptr, values).bytes), SaveStream());
}

// A record of a parameter this DTM does not define is passed over whole, and the records after
// it load.
TEST_F(DtmPersistenceTest, AStoredRecordOfAnUnknownParameterIsPassedOver) {
    const ModuleParameterValues values = LoadedValues();
    DataSetImage stored;
    AppendModuleParameters(stored, values);
    // The unknown record goes in front of the others: count 5, then id 4242 with text fields.
    DataSetImage image;
    image.Head(nullptr);
    image.Count(5);
    image.UI4(4242);
    image.Text("unknown");
    image.Text("0");
    image.Text("9");
    image.Text("x");
    image.UI4(0x71);
    image.Text("<PrivateProperties/>");
    image.Add(std::vector<BYTE>(stored.bytes.begin() + 6, stored.bytes.end()));
    AppendModuleChannels(image);
    image.UI4(0);
    ASSERT_EQ(S_OK, LoadStream(WithVersionWord(image.bytes)));
    EXPECT_FALSE(Dtm().IsParamAvailable(4242));
    EXPECT_EQ(WithVersionWord(ModuleDataSet(nullptr, values).bytes), SaveStream());
}

// Every stored data set below is refused, through either form, and the DTM is left exactly as it
// was: parameters, channels (the same objects), device type, format flags, states.
class RefusedDataSetTest : public DtmPersistenceTest {
protected:
    void SetUp() override {
        DtmPersistenceTest::SetUp();
        GiveUnloadedDtmAState();
        before_ = TakeSnapshot(Dtm());
    }
    void ExpectUnchanged(const std::string& what) {
        const DtmSnapshot after = TakeSnapshot(Dtm());
        EXPECT_TRUE(after == before_) << what << "\nbefore:\n" << before_.Text() << "\nafter:\n" << after.Text();
    }
    void ExpectStreamRefused(const std::vector<BYTE>& bytes, const std::string& what) {
        EXPECT_TRUE(FAILED(LoadStream(bytes))) << what;
        ExpectUnchanged(what);
    }
    void ExpectHexRefused(const std::vector<BYTE>& bytes, const std::string& what) {
        EXPECT_TRUE(FAILED(LoadHex(bytes))) << what;
        ExpectUnchanged(what);
    }

    DtmSnapshot before_;
};

TEST_F(RefusedDataSetTest, EveryPrefixOfAStoredDataSetIsRefused) {
    const DataSetImage image = ModuleDataSet(kDeviceType, LoadedValues(), DSS_VALIDMODIFIED);
    const std::vector<BYTE> stream = WithVersionWord(image.bytes);
    for (std::size_t n = 0; n < stream.size(); ++n)
        ExpectStreamRefused(std::vector<BYTE>(stream.begin(), stream.begin() + n), "stream prefix " + std::to_string(n));
    for (std::size_t n = 0; n < image.bytes.size(); ++n)
        ExpectHexRefused(std::vector<BYTE>(image.bytes.begin(), image.bytes.begin() + n), "hex prefix " + std::to_string(n));
    // The whole of it loads.
    EXPECT_EQ(S_OK, LoadStream(stream));
}

TEST_F(RefusedDataSetTest, AFalsifiedLengthOrCountInAnyPartIsRefused) {
    const DataSetImage image = ModuleDataSet(kDeviceType, LoadedValues(), DSS_VALIDMODIFIED);
    ASSERT_GT(image.lengths.size(), 40u);  // every block and count of every part
    for (std::size_t at : image.lengths) {
        for (const unsigned change : {0x80u, 0x02u, 0x01u}) {
            std::vector<BYTE> bytes = WithVersionWord(image.bytes);
            bytes[at] ^= static_cast<BYTE>(change);
            ExpectStreamRefused(bytes, "length at " + std::to_string(at) + " ^ " + std::to_string(change));
        }
    }
}

TEST_F(RefusedDataSetTest, OtherFormatsVersionsAndPartsAreRefused) {
    const ModuleParameterValues values = LoadedValues();
    std::vector<std::pair<std::string, std::vector<BYTE>>> streams;
    {
        DataSetImage image;
        image.Head(nullptr, kFullRecordsVersion, "7cff6541-fafc-4f3c-a618-6447ef4e9611");  // letter case
        AppendModuleParameters(image, values);
        AppendModuleChannels(image);
        image.UI4(0);
        streams.emplace_back("format id in lower case", WithVersionWord(image.bytes));
    }
    const std::vector<BYTE> good = ModuleDataSet(kDeviceType, values).bytes;
    streams.emplace_back("no version word", good);
    streams.emplace_back("version word 0x0E01", WithVersionWord(good, 0x0E01));
    {
        DataSetImage image;
        image.Head(nullptr, "{00000003-0000-0000-0000-00000000000}");
        AppendModuleParameters(image, values);
        AppendModuleChannels(image);
        image.UI4(0);
        streams.emplace_back("format version of 37 characters", WithVersionWord(image.bytes));
    }
    {
        // A channel's own data that its channel does not take (a VT_UI4 in place of a VT_I4): what
        // follows it in the stream could not be read from the right place.
        DataSetImage image;
        image.Head(nullptr);
        AppendModuleParameters(image, values);
        AppendModuleChannels(image);
        image.bytes[image.bytes.size() - 6 * 3] = 0x13;
        image.UI4(0);
        streams.emplace_back("a channel's own data refused by it", WithVersionWord(image.bytes));
    }
    {
        DataSetImage image;
        image.Head(nullptr);
        AppendModuleParameters(image, values);
        image.Add(StoredChannelList(1, {"HartCommChannel1"}, kForeignClsidText));
        image.U16(0x0003);
        image.U32(0);
        image.UI4(0);
        streams.emplace_back("a channel of another class", WithVersionWord(image.bytes));
    }
    {
        DataSetImage image;
        image.Head(nullptr);
        AppendModuleParameters(image, values);
        AppendModuleChannels(image);
        image.Text("not a state");
        streams.emplace_back("a data-set state that is no number", WithVersionWord(image.bytes));
    }
    for (const ULONG state : {4u, 0xFFFFFFFFu}) {
        DataSetImage image;
        image.Head(nullptr);
        AppendModuleParameters(image, values);
        AppendModuleChannels(image);
        image.UI4(state);
        streams.emplace_back("data-set state " + std::to_string(state), WithVersionWord(image.bytes));
    }
    for (const auto& [what, bytes] : streams) ExpectStreamRefused(bytes, what);
    // A version word below the newest is read, with the highest data-set state there is.
    EXPECT_EQ(S_OK, LoadStream(WithVersionWord(ModuleDataSet(kDeviceType, values, DSS_ALLDATALOADED).bytes, 0x0DFF)));
}

TEST_F(RefusedDataSetTest, DtmDataThatIsNoHexTextOfADataSetIsRefused) {
    const std::vector<BYTE> good = ModuleDataSet(kDeviceType, LoadedValues()).bytes;
    std::u16string odd = HexText(good);
    odd.pop_back();
    const std::pair<std::string, CComVariant> cases[] = {
        {"VT_I4", CComVariant(5)},
        {"empty text", CComVariant(u"")},
        {"odd length", CComVariant(odd.c_str())},
        {"no hex digits", CComVariant(u"ZZ")},
    };
    for (const auto& [what, data] : cases) {
        EXPECT_TRUE(FAILED(LoadBag(data))) << what;
        ExpectUnchanged(what);
    }
    CComPtr<IPropertyBag> none = TestPropertyBag::Create();
    EXPECT_TRUE(FAILED(BagPersist()->Load(none, nullptr)));
    ExpectUnchanged("no property");
    // Bytes after the data-set state are not looked at.
    std::vector<BYTE> longer = good;
    longer.insert(longer.end(), {0xFF, 0xFF, 0x00});
    EXPECT_EQ(S_OK, LoadHex(longer));
}

// The frame-facing entries refuse to work outside their states with a failure code and change
// nothing; a refused Save writes nothing.
TEST_F(DtmPersistenceTest, EntriesOutsideTheirStatesFailAndChangeNothing) {
    const std::vector<BYTE> stream = WithVersionWord(ModuleDataSet().bytes);
    for (LONG s = dsNOTHING; s <= dsONLINE; ++s) {
        const auto state = static_cast<EDtmState>(s);
        Dtm().PlaceInState(state);
        const bool bNew = state == dsUP || state == dsZOMBIE;
        const bool bSave = state == dsCONFIGURED || state == dsCOMMUNICATIONSET || state == dsONLINE;
        if (!bNew) {
            const DtmSnapshot before = TakeSnapshot(Dtm());
            EXPECT_EQ(E_FAIL, Persist()->InitNew()) << s;
            EXPECT_EQ(E_FAIL, LoadStream(stream)) << s;
            EXPECT_EQ(E_FAIL, LoadHex(ModuleDataSet().bytes)) << s;
            EXPECT_TRUE(before == TakeSnapshot(Dtm())) << s;
        }
        if (!bSave) {
            TestStream out;
            EXPECT_EQ(E_FAIL, Persist()->Save(out, TRUE)) << s;
            EXPECT_TRUE(out.Bytes().empty()) << s;
            CComPtr<IPropertyBag> bag = TestPropertyBag::Create(&bag_);
            EXPECT_EQ(E_FAIL, BagPersist()->Save(bag, TRUE, TRUE)) << s;
            EXPECT_EQ(0, bag_->Writes()) << s;
        }
    }
    Dtm().PlaceInState(dsUP);
    EXPECT_EQ(S_OK, Persist()->InitNew());
    EXPECT_EQ(E_FAIL, Persist()->InitNew());  // the DTM is no longer dsUP
    CLSID clsid{};
    EXPECT_EQ(S_OK, Persist()->GetClassID(&clsid));
    EXPECT_EQ(CLSID_TestModuleDtm, clsid);
    EXPECT_EQ(E_POINTER, Persist()->GetClassID(nullptr));
    EXPECT_EQ(E_POINTER, Persist()->GetSizeMax(nullptr));
}

// Asking for the size is no save: the DTM and every channel that was dirty stay dirty, and the
// save that follows still clears them.
TEST_F(DtmPersistenceTest, MeasuringTheDataSetLeavesTheChannelsDirty) {
    ASSERT_EQ(S_OK, Persist()->InitNew());
    Dtm().PlaceInState(dsCONFIGURED);
    DWORD count = 0;
    ASSERT_EQ(S_OK, Dtm().Channels().GetCount(&count));
    ASSERT_GT(count, 0u);
    auto channelDirty = [&](DWORD index) {
        CComPtr<IUnknown> channel;
        EXPECT_EQ(S_OK, Dtm().Channels().ChannelAt(static_cast<LONG>(index), &channel));
        return channel && TestChannelOf(channel)->IsDirty() == S_OK;
    };
    ULARGE_INTEGER size{};
    ASSERT_EQ(S_OK, Persist()->GetSizeMax(&size));
    for (DWORD i = 0; i < count; ++i) EXPECT_TRUE(channelDirty(i)) << "channel " << i;
    EXPECT_EQ(S_OK, Persist()->IsDirty());
    EXPECT_EQ(size.QuadPart, SaveStream().size());
    for (DWORD i = 0; i < count; ++i) EXPECT_FALSE(channelDirty(i)) << "channel " << i;
}

// A new data set that the parameter handler refuses creates no channels, and InitNew fails.
TEST_F(DtmPersistenceTest, ANewDataSetTheParameterHandlerRefusesCreatesNoChannels) {
    Dtm().RefuseNewDataSet(true);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, Dtm().InitNewDtm(&ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    DWORD channels = 1;
    Dtm().Channels().GetCount(&channels);
    EXPECT_EQ(0u, channels);
    EXPECT_EQ(E_FAIL, Persist()->InitNew());
    EXPECT_EQ(dsUP, Dtm().State());
    EXPECT_EQ(S_FALSE, Persist()->IsDirty());
    EXPECT_EQ(E_POINTER, Dtm().InitNewDtm(nullptr));
}

// A save that fails part-way is a failure for the frame, not a data set it keeps as stored.
TEST_F(DtmPersistenceTest, ASaveThatFailsPartWayFailsAndTheDataSetStaysTransient) {
    ASSERT_EQ(S_OK, Persist()->InitNew());
    CComPtr<IUnknown> channel;
    ASSERT_EQ(S_OK, Dtm().Channels().ChannelAt(3, &channel));
    CTestChannel::Answers answers = TestChannelOf(channel)->Current();
    answers.saveResult = STG_E_MEDIUMFULL;
    TestChannelOf(channel)->Set(answers);
    Dtm().PlaceInState(dsCONFIGURED);
    TestStream out;
    EXPECT_EQ(STG_E_MEDIUMFULL, Persist()->Save(out, TRUE));
    CComPtr<IPropertyBag> bag = TestPropertyBag::Create(&bag_);
    EXPECT_EQ(STG_E_MEDIUMFULL, BagPersist()->Save(bag, TRUE, TRUE));
    EXPECT_EQ(0, bag_->Writes());
    ULARGE_INTEGER size{};
    EXPECT_EQ(STG_E_MEDIUMFULL, Persist()->GetSizeMax(&size));
    LONG storage = 0;
    Dtm().GetStorageState(&storage);
    EXPECT_EQ(1, storage);
    EXPECT_EQ(S_OK, Persist()->IsDirty());
}

}  // namespace
}  // namespace xt::test
