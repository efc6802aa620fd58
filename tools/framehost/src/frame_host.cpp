#include "framehost/frame_host.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>

#include "framehost/device_type.h"
#include "platform/ccombstr.h"
#include "platform/com_creation.h"
#include "platform/persist.h"
#include "platform/pumping_wait.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::frame {
namespace {

constexpr const char16_t* kPlanningEngineer =
    u"<?xml version=\"1.0\"?><FDT><FDTUserInformation userLevel=\"planningEngineer\"/></FDT>";
// The frame information of an FDT 1.2.1 frame.
constexpr const char16_t* kFdt121FrameInfo =
    u"<FDT xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\"><FrameVersion>"
    u"<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"1\"/></FrameVersion></FDT>";

void Set(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

}  // namespace

// One IDtm call queued to the frame thread, shared with the queued call: the frame thread may take
// it after its caller stopped waiting.
struct FrameHost::QueuedDtmCall {
    QueuedDtmCall() : done(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~QueuedDtmCall() { CloseHandle(done); }
    QueuedDtmCall(const QueuedDtmCall&) = delete;
    QueuedDtmCall& operator=(const QueuedDtmCall&) = delete;
    CComPtr<IDtm> dtm;
    std::function<HRESULT(IDtm*, VARIANT_BOOL*)> call;
    HRESULT result = E_UNEXPECTED;
    VARIANT_BOOL ok = VARIANT_FALSE;
    std::atomic<bool> ended = false;
    HANDLE done;  // set once the call ended
};

std::string DescribeHresult(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    const char* meaning = nullptr;
    switch (hr) {
    case CO_E_CLASSSTRING: meaning = "the ProgID is not registered"; break;
    case REGDB_E_CLASSNOTREG: meaning = "the class is not registered"; break;
    case CO_E_DLLNOTFOUND: meaning = "its library does not load"; break;
    case CO_E_ERRORINDLL: meaning = "its library serves no classes"; break;
    case CLASS_E_CLASSNOTAVAILABLE: meaning = "its library does not serve the class"; break;
    case E_NOINTERFACE: meaning = "the object lacks the interface"; break;
    case E_NOTIMPL: meaning = "not implemented"; break;
    default: break;
    }
    // Words before the code.
    return meaning ? std::string(meaning) + " (" + code + ")" : std::string(code);
}

FrameHost::FrameHost(std::u16string schemaPath, HostFrame::Printer say, FrameVersion version)
    : say_(std::move(say)),
      version_(version),
      events_(std::move(schemaPath), say_),
      frame_(std::make_unique<Frame>(events_)) {}

FrameHost::~FrameHost() {
    ReleaseAll();
    frame_.reset();
}

CComPtr<IUnknown> FrameHost::Dtm(const std::u16string& systemTag) const {
    return events_.DtmOf(systemTag);
}

bool FrameHost::CallDtm(const std::u16string& systemTag, const char* what,
                        std::function<HRESULT(IDtm*, VARIANT_BOOL*)> call, std::string* why, DWORD timeoutMs,
                        std::shared_ptr<const QueuedDtmCall>* unfinished, HANDLE stop) {
    auto queued = std::make_shared<QueuedDtmCall>();
    queued->dtm = Ask<IDtm>(systemTag);
    if (!queued->dtm) {
        Set(why, std::string(what) + ": no DTM " + Narrow(systemTag));
        return false;
    }
    queued->call = std::move(call);
    const auto run = [queued] {
        queued->result = queued->call(queued->dtm, &queued->ok);
        queued->ended = true;
        SetEvent(queued->done);
        return queued->result;
    };
    HRESULT hr = S_OK;
    if (!stop) {
        hr = frame_->RunWithin(run, timeoutMs);
    } else {
        // Queued without a wait (run at once on the frame thread itself), then waited for with the
        // stop beside it.
        hr = frame_->RunWithin(run, 0);
        const HANDLE waits[] = {queued->done, stop};
        if (!queued->ended && xt::PumpingWait(2, waits, FALSE, timeoutMs) != WAIT_OBJECT_0) hr = RPC_E_TIMEOUT;
    }
    if (queued->ended) {
        hr = queued->result;  // it may have ended just after the wait did
    } else if (hr == RPC_E_TIMEOUT && stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
        Set(why, std::string("the run was asked to stop during ") + what);
        if (unfinished) *unfinished = queued;
        return false;
    } else if (hr == RPC_E_TIMEOUT) {
        Set(why, "the frame's thread did not finish " + std::string(what) + " within " + std::to_string(timeoutMs) +
                     " ms");
        if (unfinished) *unfinished = queued;
        return false;
    }
    if (FAILED(hr)) {
        Set(why, std::string(what) + " failed: " + DescribeHresult(hr));
        return false;
    }
    if (!queued->ok) {
        Set(why, std::string(what) + " was refused by the DTM");
        return false;
    }
    return true;
}

bool FrameHost::Create(const DtmPlacement& placement, std::string* why) {
    CComPtr<IUnknown> dtm;
    const HRESULT hr = frame_->Run([&] {
        CLSID clsid{};
        HRESULT result = CLSIDFromProgID(placement.progId.c_str(), &clsid);
        if (SUCCEEDED(result))
            result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&dtm));
        return result;
    });
    if (FAILED(hr) || !dtm) {
        std::string text = "cannot create " + Narrow(placement.progId) + ": " + DescribeHresult(hr);
        if (hr == CO_E_DLLNOTFOUND) {
            const std::string reason = xt::LastModuleError();
            if (!reason.empty()) text += ": " + reason;
        }
        Set(why, text);
        return false;
    }
    if (!Place(placement, dtm, why)) return false;
    created_.push_back(placement.systemTag);
    return true;
}

bool FrameHost::Place(const DtmPlacement& placement, IUnknown* dtm, std::string* why) {
    events_.AddNode({placement.systemTag, dtm, placement.parentTag, placement.channelPath});
    CComPtr<IPersistStreamInit> persist;
    dtm->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    bool ok = true;
    if (persist) {
        const HRESULT hr = frame_->Run([&] { return persist->InitNew(); });
        if (FAILED(hr)) {
            Set(why, "a new data set failed: " + DescribeHresult(hr));
            ok = false;
        }
    }
    ok = ok && GiveEnvironment(placement.systemTag, why);
    const std::u16string deviceType = DeviceTypeDocument(*frame_, dtm, placement.deviceType);
    ok = ok && CallDtm(placement.systemTag, "the device type",
                       [&](IDtm* d, VARIANT_BOOL* vb) {
                           return d->InitNew(CComBSTR(deviceType.c_str()), vb);
                       },
                       why);
    if (!ok) Unplace(placement.systemTag);
    return ok;
}

void FrameHost::Unplace(const std::u16string& systemTag) {
    CallDtm(systemTag, "release", [](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }, nullptr);
    events_.RemoveNode(systemTag);
    std::erase(created_, systemTag);
}

bool FrameHost::GiveEnvironment(const std::u16string& systemTag, std::string* why) {
    IFdtContainer* container = frame_->Container();
    const CComBSTR tag(systemTag.c_str());
    CComPtr<IDtm2> dtm2 = version_ == FrameVersion::Fdt121 ? Ask<IDtm2>(systemTag) : nullptr;
    if (!dtm2) {
        return CallDtm(systemTag, "the environment",
                       [&](IDtm* d, VARIANT_BOOL* vb) { return d->Environment(tag, container, vb); }, why);
    }
    VARIANT_BOOL ok = VARIANT_FALSE;
    const CComBSTR frameInfo(kFdt121FrameInfo);
    const HRESULT hr = frame_->Run([&] { return dtm2->Environment2(tag, container, frameInfo, &ok); });
    if (FAILED(hr)) {
        Set(why, "the environment failed: " + DescribeHresult(hr));
        return false;
    }
    if (!ok) Set(why, "the environment was refused by the DTM");
    return ok != VARIANT_FALSE;
}

bool FrameHost::Configure(const std::u16string& systemTag, std::string* why) {
    return CallDtm(systemTag, "the configuration",
                   [](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(kPlanningEngineer), vb); }, why);
}

bool FrameHost::SetParameterValue(const std::u16string& systemTag, DWORD id, const CComVariant& value,
                                  std::string* why) {
    CComPtr<IxtFdtParameterHandler4> handler = Ask<IxtFdtParameterHandler4>(systemTag);
    if (!handler) {
        Set(why, "the DTM has no parameter handler");
        return false;
    }
    const HRESULT hr = frame_->Run([&] { return handler->SetParameterValue(CComVariant(id, VT_UI4), value); });
    if (FAILED(hr)) {
        Set(why, "parameter " + std::to_string(id) + " was refused: " + DescribeHresult(hr));
        return false;
    }
    return true;
}

bool FrameHost::SetParameters(const std::u16string& systemTag, const std::u16string& path,
                              const std::u16string& document, std::string* why) {
    CComPtr<IDtmParameter> parameters = Ask<IDtmParameter>(systemTag);
    if (!parameters) {
        Set(why, "the DTM has no parameter document");
        return false;
    }
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = frame_->Run(
        [&] { return parameters->SetParameters(CComBSTR(path.c_str()), CComBSTR(document.c_str()), &ok); });
    if (FAILED(hr) || !ok) {
        Set(why, "the parameter document was refused" + (FAILED(hr) ? ": " + DescribeHresult(hr) : std::string()));
        return false;
    }
    return true;
}

bool FrameHost::SetCommunication(const std::u16string& systemTag, IFdtCommunication* communication,
                                 std::string* why) {
    std::shared_ptr<const QueuedDtmCall> unfinished;
    CComPtr<IFdtCommunication> held(communication);  // the call may outlive this one's wait
    if (CallDtm(
            systemTag, "the communication", [held](IDtm* d, VARIANT_BOOL* vb) { return d->SetCommunication(held, vb); },
            why, INFINITE, &unfinished, events_.StopEvent())) {
        communicationSet_.push_back(systemTag);
        return true;
    }
    if (!unfinished || unfinished->ended) return false;
    // Stopped while the DTM still works on it (a communication DTM opens its session with the
    // controller meanwhile, for as long as its time-out lets an answer take): the frame thread is
    // held there, so the DTM, free-threaded, is taken offline from this thread, which ends its
    // session start; then the call is waited for, and the release takes the DTM offline again.
    VARIANT_BOOL prepared = VARIANT_FALSE;
    if (CComPtr<IDtm> dtm = Ask<IDtm>(systemTag)) dtm->PrepareToReleaseCommunication(&prepared);
    xt::PumpingWait(unfinished->done, dtmReleaseCallBoundMs_);
    // A DTM of a library says from its own thread that it is prepared: that word of this call is
    // waited for here, or it could come once the release asked again and end the release's wait
    // for the DTM's going offline before it went.
    if (prepared && std::find(created_.begin(), created_.end(), systemTag) != created_.end())
        events_.WaitForNotice("OnPreparedToReleaseCommunication", systemTag, kPreparedBoundMs);
    communicationSet_.push_back(systemTag);
    return false;
}

bool FrameHost::ReleaseAll() {
    // A DTM of a library tells the frame when it is prepared (kPreparedBoundMs); the host's own
    // device DTM is prepared when its call returns.
    // The user interfaces go first, through the frame, while their DTMs still take their
    // unregistration. The frame thread may be held in a handler that waits on a DTM; the release
    // must end all the same. The close may then run later: it holds only the frame, which
    // outlives the frame thread.
    bool allReleased = true;
    Frame* frame = frame_.get();
    const HRESULT closed = frame->RunWithin(
        [frame] {
            frame->UserInterfaces().CloseAll();
            return S_OK;
        },
        uiCloseBoundMs_);
    if (closed == RPC_E_TIMEOUT) {
        say_("User interfaces not closed: the frame's thread did not take their close within " +
             std::to_string(uiCloseBoundMs_) + " ms");
        allReleased = false;
    }
    // A DTM call of the release that did not end within its bound holds the frame thread while it
    // stays unfinished; the calls after it would only wait their whole bound behind it, so they are
    // not queued then.
    std::shared_ptr<const QueuedDtmCall> holding;
    std::string heldBy;
    auto callDtm = [&](const std::u16string& tag, const char* what, HRESULT (*call)(IDtm*, VARIANT_BOOL*),
                       std::string* why) {
        if (holding && !holding->ended) {
            *why = std::string(what) + " was not asked for: the frame's thread is held, " + heldBy;
            return false;
        }
        holding.reset();
        if (CallDtm(tag, what, call, why, dtmReleaseCallBoundMs_, &holding)) return true;
        if (holding)
            heldBy = "it did not finish " + std::string(what) + " of " + Narrow(tag) + " within " +
                     std::to_string(dtmReleaseCallBoundMs_) + " ms";
        return false;
    };
    std::vector<TopologyNode> nodes = events_.Nodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const std::u16string& tag = it->systemTag;
        const bool tells = std::find(created_.begin(), created_.end(), tag) != created_.end();
        auto prepared = [&](const char* notice, std::string* why) {
            if (!tells || events_.WaitForNotice(notice, tag, kPreparedBoundMs)) return true;
            if (why->empty()) *why = std::string("no ") + notice + " within " + std::to_string(kPreparedBoundMs) + " ms";
            return false;
        };
        std::string why;
        bool released = true;
        const bool communicationSet =
            std::find(communicationSet_.begin(), communicationSet_.end(), tag) != communicationSet_.end();
        auto releaseCommunication = [&] {
            events_.ForgetNotice("OnPreparedToReleaseCommunication", tag);
            bool done = callDtm(tag, "preparing to release the communication",
                                [](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }, &why) &&
                        prepared("OnPreparedToReleaseCommunication", &why);
            done = callDtm(tag, "releasing the communication",
                           [](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }, &why) &&
                   done;
            return done;
        };
        auto release = [&] {
            events_.ForgetNotice("OnPreparedToRelease", tag);
            return callDtm(tag, "the release", [](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); },
                           &why) &&
                   prepared("OnPreparedToRelease", &why);
        };
        if (communicationSet) {
            released = releaseCommunication();
            std::erase(communicationSet_, tag);
        }
        bool agreed = release();
        if (!agreed && communicationSet) {
            // A DTM that went online again after its communication was released (a job queued
            // before its parent went offline) refuses; taken offline once more it is asked again.
            why.clear();
            released = releaseCommunication();
            agreed = release();
        }
        released = agreed && released;
        it->dtm.Release();
        events_.RemoveNode(tag);
        std::erase(created_, tag);
        // A DTM that refused is let go all the same (nothing else would ever release it), and
        // said so: its library keeps its objects.
        say_(released ? "Released " + Narrow(tag) : "Left " + Narrow(tag) + " unreleased (" + why + ")");
        allReleased = allReleased && released;
    }
    return allReleased;
}

bool WaitUntilLibraryUnused(const std::string& path, DWORD timeoutMs) {
    HMODULE module = LoadLibraryA(path.c_str());
    const auto canUnload =
        module ? reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow")) : nullptr;
    if (!canUnload) return true;  // never loaded as a server: nothing of it can be alive
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (canUnload() == S_OK) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace xt::frame
