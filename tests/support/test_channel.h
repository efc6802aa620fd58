// A channel class for the channel container's tests. It answers IFdtChannel, IxtFdtBaseChannel
// and IPersistStreamInit, and on a test's request IxtFdtParametersImportExport and
// ProcessChannelInterface (each but IFdtChannel can be withdrawn); it records what its DTM hands
// it and answers as the test sets. Its own stored data is one VT_I4 value. The real channels
// come with the channel base and the deliverables.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/handle.h"
#include "platform/sync.h"
#include "platform/persist.h"
#include "platform/variant_convert.h"
#include "no_late_binding.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_channellist.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_serialization.h"

namespace xt::test {

// The module DTM's HART channel class id: the test channel stands in for that class, so the
// tests' channel table and stored lists read as the module DTM's.
inline constexpr CLSID CLSID_TestHartChannel = MakeGuid("C4C30B86-99D3-4776-A69D-B6741EF509CC");
// A creatable channel class that no channel table names.
inline constexpr CLSID CLSID_TestForeignChannel = MakeGuid("5E0B7A13-2C4D-4F68-9A1B-7D3E6C8F2A40");

// The module DTM's eight HART channels, as its channel table lists them.
inline constexpr ChannelTableRecord kHartChannelTable[] = {
    {u"HartCommChannel1", CLSID_TestHartChannel, nullptr, 0, nullptr},
    {u"HartCommChannel2", CLSID_TestHartChannel, nullptr, 0, nullptr},
    {u"HartCommChannel3", CLSID_TestHartChannel, nullptr, 0, nullptr},
    {u"HartCommChannel4", CLSID_TestHartChannel, nullptr, 0, nullptr},
    {u"HartCommChannel5", CLSID_TestHartChannel, nullptr, 0, nullptr},
    {u"HartCommChannel6", CLSID_TestHartChannel, nullptr, 0, nullptr},
    {u"HartCommChannel7", CLSID_TestHartChannel, nullptr, 0, nullptr},
    {u"HartCommChannel8", CLSID_TestHartChannel, nullptr, 0, nullptr},
};

// One toolkit message as the channel received it.
struct ChannelMessageRecord {
    DWORD id;
    CComVariant data;
    bool posted;  // PostChannelMessage, else ChannelMessage
};

class CTestChannel
    : public NoLateBinding<xt::ComClass<IFdtChannel, xt::OfferedIf<IxtFdtBaseChannel>, xt::OfferedIf<IPersistStreamInit>,
                                        xt::OfferedIf<IxtFdtParametersImportExport>, xt::OfferedIf<ProcessChannelInterface>>> {
public:
    // ---- what the test sets ----
    struct Answers {
        bool offersBase = true;
        bool offersPersist = true;
        bool offersParameters = false;
        bool offersProcessChannel = false;
        HRESULT enableResult = S_OK;
        VARIANT_BOOL endResult = VARIANT_TRUE;
        LONG ownData = 0;           // what Save writes
        HRESULT saveResult = S_OK;  // a failure: Save writes nothing and answers it
        std::u16string parameters;  // what PutTransientParametersToXml gives
        LONG moduleIndex = -1;
        // Told to end its connections: given the event to set once they are ended; unset, the
        // channel has none left and sets it at once.
        std::function<void(HANDLE)> onAbort;
    };
    // ---- what the channel was handed ----
    struct Record {
        IUnknown* dtm = nullptr;        // compared only, never called
        IUnknown* container = nullptr;  // compared only, never called
        std::u16string channelId;
        std::vector<ChannelMessageRecord> messages;
        int enabled = 0;
        int ended = 0;
        int initNew = 0;
        bool dirty = false;        // set by InitNew, cleared by a load and by a save that clears it
        std::vector<LONG> loaded;  // each Load's value
        std::u16string parametersReceived;
        std::u16string procChannelName;
        DWORD procChannelValue = 0;
    };

    void Set(const Answers& answers) {
        std::lock_guard<std::mutex> hold(lock_);
        answers_ = answers;
    }
    Answers Current() const {
        std::lock_guard<std::mutex> hold(lock_);
        return answers_;
    }
    Record Seen() const {
        std::lock_guard<std::mutex> hold(lock_);
        return record_;
    }
    // The ids of the messages received so far.
    std::vector<DWORD> MessageIds() const {
        std::vector<DWORD> ids;
        for (const ChannelMessageRecord& m : Seen().messages) ids.push_back(m.id);
        return ids;
    }

    bool Offers(std::type_identity<IxtFdtBaseChannel>) const { return Current().offersBase; }
    bool Offers(std::type_identity<IPersistStreamInit>) const { return Current().offersPersist; }
    bool Offers(std::type_identity<IxtFdtParametersImportExport>) const { return Current().offersParameters; }
    bool Offers(std::type_identity<ProcessChannelInterface>) const { return Current().offersProcessChannel; }

    // IFdtChannel: not called by the container.
    HRESULT GetChannelPath(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetChannelParameters(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT SetChannelParameters(BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // IxtFdtBaseChannel
    HRESULT GetChannelState(VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetDtm(IUnknown* pDtm) override {
        std::lock_guard<std::mutex> hold(lock_);
        record_.dtm = pDtm;
        return S_OK;
    }
    HRESULT SetContainer(IUnknown* pContainer) override {
        std::lock_guard<std::mutex> hold(lock_);
        record_.container = pContainer;
        return S_OK;
    }
    HRESULT SetChannelId(BSTR bsId) override {
        std::lock_guard<std::mutex> hold(lock_);
        record_.channelId.assign(bsId ? bsId : u"", SysStringLen(bsId));
        return S_OK;
    }
    HRESULT EndCommunication(VARIANT_BOOL* pvbSuccess) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++record_.ended;
        *pvbSuccess = answers_.endResult;
        return S_OK;
    }
    HRESULT EnableCommunication() override {
        std::lock_guard<std::mutex> hold(lock_);
        ++record_.enabled;
        return answers_.enableResult;
    }
    HRESULT ChannelMessage(VARIANT vMessageId, VARIANT vData) override { return Message(vMessageId, vData, false); }
    HRESULT PostChannelMessage(VARIANT vMessageId, VARIANT vData) override { return Message(vMessageId, vData, true); }
    HRESULT GetString(DWORD, BSTR*) override { return E_NOTIMPL; }

    // IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_TestHartChannel;
        return S_OK;
    }
    HRESULT IsDirty() override {
        std::lock_guard<std::mutex> hold(lock_);
        return record_.dirty ? S_OK : S_FALSE;
    }
    HRESULT Load(IStream* stream) override {
        CComVariant value;
        const HRESULT hr = ReadVariantFromStream(stream, &value);
        if (FAILED(hr) || value.vt != VT_I4) return FAILED(hr) ? hr : E_FAIL;
        std::lock_guard<std::mutex> hold(lock_);
        record_.loaded.push_back(value.lVal);
        record_.dirty = false;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL fClearDirty) override {
        const Answers answers = Current();
        if (FAILED(answers.saveResult)) return answers.saveResult;
        const HRESULT hr = WriteVariantToStream(stream, CComVariant(answers.ownData));
        if (SUCCEEDED(hr) && fClearDirty) {
            std::lock_guard<std::mutex> hold(lock_);
            record_.dirty = false;
        }
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override {
        std::lock_guard<std::mutex> hold(lock_);
        ++record_.initNew;
        record_.dirty = true;
        return S_OK;
    }

    // IxtFdtParametersImportExport
    HRESULT PutTransientParametersToXml(BSTR* pbsXml) override {
        const std::u16string text = Current().parameters;
        *pbsXml = text.empty() ? nullptr : CComBSTR(static_cast<int>(text.size()), text.data()).Detach();
        return S_OK;
    }
    HRESULT GetTransientParametersFromXml(BSTR bsXml) override {
        std::lock_guard<std::mutex> hold(lock_);
        record_.parametersReceived.assign(bsXml ? bsXml : u"", SysStringLen(bsXml));
        return S_OK;
    }

    // ProcessChannelInterface
    HRESULT SetProcessChannel(BSTR bsName, VARIANT vValue) override {
        std::lock_guard<std::mutex> hold(lock_);
        record_.procChannelName.assign(bsName ? bsName : u"", SysStringLen(bsName));
        record_.procChannelValue = vValue.vt == VT_UI4 ? vValue.ulVal : 0xFFFFFFFFu;
        return S_OK;
    }
    HRESULT GetModuleIndex(LONG* plIndex) override {
        *plIndex = Current().moduleIndex;
        return S_OK;
    }

private:
    HRESULT Message(const VARIANT& vMessageId, const VARIANT& vData, bool posted) {
        CComVariant id;
        const HRESULT hr = VariantChangeType(&id, &vMessageId, 0, VT_UI4);
        if (FAILED(hr)) return hr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            record_.messages.push_back({id.ulVal, CComVariant(vData), posted});
        }
        // Told to end its connections, the channel has none left at once and says so.
        CComVariant done;
        if (posted && id.ulVal == XTFDT_MSG_ABORT_CONNECTIONS && SUCCEEDED(VariantChangeType(&done, &vData, 0, VT_UI4))) {
            if (const auto onAbort = Current().onAbort) onAbort(xt::HandleFromId(done.ulVal));
            else SetEvent(xt::HandleFromId(done.ulVal));
        }
        return S_OK;
    }

    mutable std::mutex lock_;
    Answers answers_;
    Record record_;
};

// The test channel behind a channel object's IUnknown.
inline CTestChannel* TestChannelOf(IUnknown* channel) {
    CComPtr<IFdtChannel> fdtChannel;
    if (!channel || FAILED(channel->QueryInterface(IID_IFdtChannel, reinterpret_cast<void**>(&fdtChannel))))
        return nullptr;
    return static_cast<CTestChannel*>(fdtChannel.p);
}

// Serves the test channel under both class ids for the life of the object.
class TestChannelClasses {
public:
    TestChannelClasses()
        : hart_(xt::RegisterProcessClass(CLSID_TestHartChannel, &xt::ComObject<CTestChannel>::CreateInstance)),
          foreign_(xt::RegisterProcessClass(CLSID_TestForeignChannel, &xt::ComObject<CTestChannel>::CreateInstance)) {}
    ~TestChannelClasses() {
        xt::RevokeProcessClass(hart_);
        xt::RevokeProcessClass(foreign_);
    }
    TestChannelClasses(const TestChannelClasses&) = delete;
    TestChannelClasses& operator=(const TestChannelClasses&) = delete;

private:
    DWORD hart_;
    DWORD foreign_;
};

}  // namespace xt::test
