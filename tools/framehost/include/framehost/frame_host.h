// The frame host: builds a topology of DTMs made through the registry and drives them as a frame
// does, every call to a DTM on the frame thread. A DTM is created by ProgID, given its
// environment and a new data set and placed below its parent's channel; it is configured at a
// user level that may change parameters, its parameters set through its parameter handler or its
// parameter document, and given its communication. At the end every DTM is released in the
// frame's order: the last placed first, each its communication first, then itself, the frame
// waiting (bounded) for each DTM's notice that it is prepared before it goes on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "framehost/frame.h"
#include "framehost/host_frame.h"
#include "framehost/ui_host.h"
#include "platform/ccomvariant.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::frame {

struct DtmPlacement {
    std::u16string progId;
    std::u16string systemTag;
    std::u16string deviceType;   // the name of its device type, as the DTM's information names it
    std::u16string parentTag;    // empty at the top
    std::u16string channelPath;  // the parent's channel it is placed below
};

// The FDT version the frame tells the DTMs it places: 1.2 gives each its environment through
// IDtm::Environment; 1.2.1 through IDtm2::Environment2 with the frame's version, to a DTM that
// offers IDtm2 (one that does not gets IDtm::Environment).
enum class FrameVersion { Fdt12, Fdt121 };

class FrameHost {
public:
    FrameHost(std::u16string schemaPath, HostFrame::Printer say, FrameVersion version = FrameVersion::Fdt12);
    ~FrameHost();  // releases what is left
    FrameHost(const FrameHost&) = delete;
    FrameHost& operator=(const FrameHost&) = delete;

    Frame& GetFrame() { return *frame_; }
    HostFrame& Events() { return events_; }

    // Creates the DTM, gives it its environment and a new data set and places it; false with
    // the reason otherwise (the DTM is then not placed).
    bool Create(const DtmPlacement& placement, std::string* why);
    // Places a DTM made elsewhere (the host's own device DTM) the same way.
    bool Place(const DtmPlacement& placement, IUnknown* dtm, std::string* why);
    // Takes a placed DTM out of the topology again, released.
    void Unplace(const std::u16string& systemTag);
    // Configuration at the planning engineer's level (one that may change parameters).
    bool Configure(const std::u16string& systemTag, std::string* why);
    bool SetParameterValue(const std::u16string& systemTag, DWORD id, const CComVariant& value, std::string* why);
    bool SetParameters(const std::u16string& systemTag, const std::u16string& path, const std::u16string& document,
                       std::string* why);
    // The host's stop (HostFrame::RequestStop) ends the wait for a DTM that still works on it: the
    // DTM is taken offline meanwhile (which ends a session start it makes), the call and the DTM's
    // word that it is prepared waited for, and the DTM counts as having its communication set, for
    // the release to take it offline.
    bool SetCommunication(const std::u16string& systemTag, IFdtCommunication* communication, std::string* why);

    // The DTM of a placed system tag, asked for an interface; null when either is missing.
    CComPtr<IUnknown> Dtm(const std::u16string& systemTag) const;
    template <class I>
    CComPtr<I> Ask(const std::u16string& systemTag) const {
        CComPtr<I> sp;
        if (CComPtr<IUnknown> unk = Dtm(systemTag)) unk->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
        return sp;
    }

    // Opens the user interface of one function of a placed DTM as a frame does: the function
    // as the DTM's function list gives it (a disabled function is not opened), its call
    // document, the class the DTM names for it. *invokeId is the open user interface's id.
    // A user interface that did not open is named with its cause: what refused it, and which
    // parameter it reads names no DTM or channel.
    bool OpenFunction(const std::u16string& systemTag, int functionId, std::u16string* invokeId, std::string* why);
    // Opens it for forTag, a DTM the frame placed below one of the DTM's channels, as the DTM's
    // own lists do for a chosen DTM: the parameters its user interface reads of that DTM (its
    // system tag, the name of its channel, a device's polling address) are written through the
    // DTM's parameter handler, then the DTM's function container is asked to open the function,
    // which has the frame open it. Only for the functions a DTM opens for a DTM below it.
    bool OpenFunctionFor(const std::u16string& systemTag, int functionId, const std::u16string& forTag,
                         std::u16string* invokeId, std::string* why);
    // The open user interfaces, in the order they were opened.
    std::vector<OpenUserInterface> UserInterfaces() const;

    // Closes the open user interfaces through the frame, then releases every DTM in the frame's
    // order, telling each step; false when a DTM refused a step or did not say it was prepared
    // within the bound, or when the frame thread did not close the user interfaces or end a call
    // to a DTM within their bounds (the DTMs are released all the same).
    bool ReleaseAll();
    // How long the release waits for the frame thread to close the user interfaces.
    void SetUserInterfacesCloseBound(DWORD timeoutMs) { uiCloseBoundMs_ = timeoutMs; }
    // How long the release waits for each of its calls to a DTM on the frame thread. One that has
    // not ended by then leaves its DTM unreleased, and the frame thread counts as held while that
    // call stays unfinished: the later calls are not queued behind it, their DTMs left unreleased
    // too, so a held frame thread holds the release for one bound, not one for each call.
    void SetDtmReleaseCallBound(DWORD timeoutMs) { dtmReleaseCallBoundMs_ = timeoutMs; }
    // A release call may first wait out a DTM's going online and then a channel's going offline,
    // each bounded by the DTM at 60 s.
    static constexpr DWORD kDefaultDtmReleaseCallBoundMs = 120000;
    // How long a DTM of a library may take to say it is prepared to release (its communication).
    static constexpr DWORD kPreparedBoundMs = 10000;

private:
    // One IDtm call on the frame thread, waited for at most timeoutMs; false with the reason when
    // it fails, answers false or has not ended by then. The call's state is shared with the queued
    // call, so a call the frame thread takes after the wait ended finds the DTM and its answer
    // alive; a bounded call must hold all else it uses. *unfinished, for a call that did not end in
    // time, tells later whether it has ended since (its `ended`, and its `done` event).
    // With `stop`, the wait also ends once that event is set (told as the run's stop); the call
    // then stays unfinished.
    struct QueuedDtmCall;
    bool CallDtm(const std::u16string& systemTag, const char* what, std::function<HRESULT(IDtm*, VARIANT_BOOL*)> call,
                 std::string* why, DWORD timeoutMs = INFINITE,
                 std::shared_ptr<const QueuedDtmCall>* unfinished = nullptr, HANDLE stop = nullptr);

    // Whether the DTM's function list offers the function enabled; false with the reason (which
    // names the listed functions when it is not among them).
    bool ListedEnabled(const std::u16string& systemTag, int functionId, std::string* why);
    // The parameters the function's user interface reads that name no DTM or channel; empty
    // when all do or the function reads none.
    std::string TransientTrouble(const std::u16string& systemTag, int functionId);

    // Gives the DTM its environment as a frame of the host's version does.
    bool GiveEnvironment(const std::u16string& systemTag, std::string* why);

    const HostFrame::Printer say_;
    const FrameVersion version_;
    HostFrame events_;
    std::unique_ptr<Frame> frame_;
    std::vector<std::u16string> communicationSet_;
    std::vector<std::u16string> created_;  // the DTMs of libraries (not the host's own)
    DWORD uiCloseBoundMs_ = 10000;
    DWORD dtmReleaseCallBoundMs_ = kDefaultDtmReleaseCallBoundMs;
};

// Waits up to timeoutMs until the library (loaded already) holds no object any more; true when it
// does not. Its DTMs' threads end after their last release, and nothing signals that moment:
// the library is asked again every few milliseconds.
bool WaitUntilLibraryUnused(const std::string& path, DWORD timeoutMs);

// The text of an HRESULT a person can act on, where one is known, then the code: "the class is not
// registered (0x80040154)"; the code alone where none is known ("0x80004005").
std::string DescribeHresult(HRESULT hr);

}  // namespace xt::frame
