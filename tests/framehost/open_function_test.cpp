// Opening one function of a placed DTM as a frame does: only a function the DTM's function list
// offers enabled is opened, and it opens through the frame's hosting (class by the DTM's
// information, Init on the frame thread with the function's call document).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framehost/frame_host.h"
#include "platform/ccombstr.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/inplace.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "windowless_ui.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_fdt_dtm.h"

namespace {

// The same GUID as kUiClass in another form: this one registers the class, the text is what the
// DTM hands out. Change both together, or the user interfaces asked for by text no longer meet the
// registered class.
constexpr CLSID kUiClsid = MakeGuid("3E7A9C21-5B4D-4F6E-9A8B-1C2D3E4F5A6B");
constexpr const char16_t* kUiClass = u"{3E7A9C21-5B4D-4F6E-9A8B-1C2D3E4F5A6B}";
constexpr const char16_t* kTag = u"Module1";
// Differs from kUiClass in its last digit alone and is registered nowhere in these tests, so
// function 8 fails at the creation of its object. The expected message below repeats it as text.
constexpr const char16_t* kUnservedClass = u"{3E7A9C21-5B4D-4F6E-9A8B-1C2D3E4F5A6C}";

// A user interface that records its Init, with the thread it ran on.
class RecordingUi : public xt::test::WindowlessUi {
public:
    // The three vectors grow together, one entry for each Init that succeeds, so their last
    // entries describe the same call.
    struct Record {
        int alive = 0;
        std::vector<std::u16string> initIds;
        std::vector<std::u16string> initCalls;
        std::vector<DWORD> initThreads;
    };
    // One record for all instances, since the frame creates the user interfaces through the
    // registered class and the tests hold no pointer to them. SetUp replaces it as a whole; an
    // instance still alive then would later count `alive` below zero.
    static Record& Seen() {
        static Record record;
        return record;
    }
    RecordingUi() { ++Seen().alive; }
    ~RecordingUi() override { --Seen().alive; }

    HRESULT Init(BSTR invokeId, BSTR functionCall, IUnknown*, VARIANT_BOOL* result) override {
        // The user interface of function 7 finds nothing it needs.
        if (CComBSTR(functionCall).View().find(u"functionId=\"7\"") != std::u16string_view::npos) return E_NOINTERFACE;
        // Reached only by an Init that succeeds: the refusal above returns first, leaving the
        // record and the result as they were.
        Seen().initIds.emplace_back(CComBSTR(invokeId).View());
        Seen().initCalls.emplace_back(CComBSTR(functionCall).View());
        Seen().initThreads.push_back(GetCurrentThreadId());
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
};

// A DTM with a function list of one enabled function (2), one disabled (3), one without a
// status (4), one self-closing (5) before a disabled one (6), every one of them served by the
// recording user interface; and two whose user interfaces do not open: one that refuses its Init
// (7), one of a class nobody serves (8).
class ListingDtm : public xt::ComClass<xt::Dual<IDtm>, xt::Dual<IDtmActiveXInformation>> {
public:
    // The steps that agree go through Yes, which sets the result as well as returning S_OK. Those
    // that return E_NOTIMPL leave their result unwritten.
    HRESULT Environment(BSTR, IFdtContainer*, VARIANT_BOOL* result) override { return Yes(result); }
    HRESULT InitNew(BSTR, VARIANT_BOOL* result) override { return Yes(result); }
    HRESULT Config(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetCommunication(IFdtCommunication*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override { return Yes(result); }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguage(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // Only function 2 has a name, so a message that lists the functions shows the others by number
    // alone. Function 5 has no content of its own and stands before a disabled one: a reader that
    // took the next Status it met would give 5 the state of 6. The string is allocated for the
    // caller, who frees it.
    HRESULT GetFunctions(BSTR, BSTR* result) override {
        *result = SysAllocString(
            u"<FDT><Functions>"
            u"<Function fdt:name=\"Device List\" functionId=\"2\"><Status enabled=\"1\"/></Function>"
            u"<Function functionId=\"3\"><Status enabled=\"0\"/></Function>"
            u"<Function functionId=\"4\"></Function>"
            u"<Function functionId=\"5\"/>"
            u"<Function functionId=\"6\"><Status enabled=\"0\"/></Function>"
            u"<Function functionId=\"7\"/><Function functionId=\"8\"/>"
            u"</Functions></FDT>");
        return S_OK;
    }
    HRESULT InvokeFunctionRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrivateDialogEnabled(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // The function is known only from the call document. The closing quote is part of what is
    // searched, so a number such as 80 would not match. Function 7 gets the served class, so it
    // fails later than 8, in its Init.
    HRESULT GetActiveXGuid(BSTR call, BSTR* guid) override {
        const bool unserved = CComBSTR(call).View().find(u"functionId=\"8\"") != std::u16string_view::npos;
        *guid = SysAllocString(unserved ? kUnservedClass : kUiClass);
        return S_OK;
    }
    HRESULT GetActiveXProgId(BSTR, BSTR*) override { return E_NOTIMPL; }

private:
    static HRESULT Yes(VARIANT_BOOL* result) {
        *result = VARIANT_TRUE;
        return S_OK;
    }
};

class OpenFunction : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingUi::Seen() = {};
        // The class must be registered before a test opens a function. The cookie is kept because
        // TearDown needs it to revoke the registration.
        cookie_ = xt::RegisterProcessClass(kUiClsid, [](IUnknown* outer, REFIID riid, void** out) {
            return xt::ComObject<RecordingUi>::CreateInstance(outer, riid, out);
        });
        xt::ComObject<ListingDtm>* dtm = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<ListingDtm>::CreateInstance(&dtm));
        std::string why;
        // An expectation, not an assertion, so that the test's own reference is still given up
        // below when placing fails. After that the DTM lives by the references the host took.
        EXPECT_TRUE(host_.Place({u"Test.Listing", kTag, u"", u"", u""}, static_cast<IDtm*>(dtm), &why)) << why;
        dtm->Release();
    }
    // A test may leave user interfaces open, so their end is checked here: once the DTM is
    // unplaced and the host has released everything, none may be listed and no object may be
    // alive. The class is revoked last, after these checks.
    void TearDown() override {
        host_.Unplace(kTag);
        EXPECT_TRUE(host_.ReleaseAll());
        EXPECT_TRUE(host_.UserInterfaces().empty());
        EXPECT_EQ(0, RecordingUi::Seen().alive);
        xt::RevokeProcessClass(cookie_);
    }
    // The test framework builds a new fixture for each test, so each has a host of its own, there
    // before SetUp runs and destroyed after TearDown.
    xt::frame::FrameHost host_{u"", [](const std::string&) {}};
    DWORD cookie_ = 0;
};

// Function 6 is the disabled one behind the self-closing 5, 9 is missing from the list, and the
// last case fails on the tag although its function number exists.
TEST_F(OpenFunction, ADisabledOrUnlistedFunctionIsNotOpened) {
    struct Case {
        const char16_t* tag;
        int function;
        const char* why;
    };
    for (const Case& c : {Case{kTag, 3, "function 3 is disabled"}, Case{kTag, 6, "function 6 is disabled"},
                          // A person learns what there is instead.
                          Case{kTag, 9, "function 9 is not in the function list of Module1 (2 Device List, 3, 4, 5, 6, 7, 8)"},
                          Case{u"Nobody", 2, "no DTM Nobody"}}) {
        // Set beforehand to show that a refused opening does not write the invoke id.
        std::u16string id = u"untouched";
        std::string why;
        EXPECT_FALSE(host_.OpenFunction(c.tag, c.function, &id, &why)) << c.function;
        EXPECT_EQ(c.why, why);
        EXPECT_EQ(u"untouched", id);
    }
    // The refusal leaves no trace of hosting: no Init was recorded, no object is left and no
    // window is listed.
    EXPECT_TRUE(RecordingUi::Seen().initIds.empty());
    EXPECT_EQ(0, RecordingUi::Seen().alive);
    EXPECT_TRUE(host_.UserInterfaces().empty());
}

// A listed function whose user interface does not open is named with what refused it.
TEST_F(OpenFunction, AUserInterfaceThatDoesNotOpenIsNamedWithWhatRefusedIt) {
    // The two fail at different steps: 7 has its object created and then refuses, 8 never gets an
    // object. Only the first element spells out its type; the list's type is deduced from it and
    // the second is converted.
    for (const auto& [function, why] : {std::pair<int, std::string>{7, "the user interface of function 7 did not open: it "
                                                                       "refused its Init: the object lacks the interface "
                                                                       "(0x80004002)"},
                                        {8, "the user interface of function 8 did not open: its class "
                                            "{3E7A9C21-5B4D-4F6E-9A8B-1C2D3E4F5A6C} cannot be created: the class is "
                                            "not registered (0x80040154)"}}) {
        std::u16string id;
        std::string said;
        EXPECT_FALSE(host_.OpenFunction(kTag, function, &id, &said));
        EXPECT_EQ(why, said);
    }
    EXPECT_TRUE(host_.UserInterfaces().empty());
    // For function 7 this shows that the host let go of the object whose Init failed.
    EXPECT_EQ(0, RecordingUi::Seen().alive);
}

TEST_F(OpenFunction, AnEnabledFunctionOpensThroughTheFramesHosting) {
    // Function 2 says it is enabled, 4 has no Status inside and 5 no content at all: a missing
    // status counts as enabled.
    for (int function : {2, 4, 5}) {
        std::u16string id;
        std::string why;
        ASSERT_TRUE(host_.OpenFunction(kTag, function, &id, &why)) << function << ": " << why;
        const RecordingUi::Record& seen = RecordingUi::Seen();
        ASSERT_FALSE(seen.initIds.empty());
        // The id handed back to the caller is the one the user interface got in its Init, and
        // below also the one the host lists it under.
        EXPECT_EQ(id, seen.initIds.back());
        EXPECT_EQ(host_.GetFrame().ThreadId(), seen.initThreads.back());
        // Builds a single digit, so it holds for function numbers 0 to 9 only: 4 gives
        // functionId="4".
        const std::u16string number = u"functionId=\"" + std::u16string(1, static_cast<char16_t>(u'0' + function)) + u"\"";
        EXPECT_NE(std::u16string::npos, seen.initCalls.back().find(number)) << function;
        const std::vector<xt::frame::OpenUserInterface> open = host_.UserInterfaces();
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(id, open.back().invokeId);
        EXPECT_EQ(kTag, open.back().systemTag);
        // The frame's window has the natural size of the user interface: an inch square.
        RECT client{};
        ASSERT_TRUE(GetClientRect(open.back().frameWindow, &client));
        EXPECT_EQ(96, client.right - client.left);
        EXPECT_EQ(96, client.bottom - client.top);
    }
    // Opening another function does not replace the earlier ones. All three stay open until
    // TearDown.
    EXPECT_EQ(3u, host_.UserInterfaces().size());
    EXPECT_EQ(3, RecordingUi::Seen().alive);
}

}  // namespace
