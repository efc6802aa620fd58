// The frame host's own answers to the DTMs: a topology of the DTMs it placed (system tag, parent,
// channel path), the data-set locks and save requests granted, user interfaces answered with "no
// user interface here" (the host is a command line), and every event a person wants to see told
// through the host's line printer. Events and scan answers are also kept, so the host can wait
// for one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framehost/frame.h"
#include "framehost/scan_answer.h"
#include "framehost/stop_actions.h"
#include "platform/com_ptr.h"

namespace xt::frame {

// One DTM placed in the topology.
struct TopologyNode {
    std::u16string systemTag;
    CComPtr<IUnknown> dtm;
    std::u16string parentTag;    // empty for a DTM at the top
    std::u16string channelPath;  // the parent's channel it sits below
};

// A line a DTM told while its tells were held: the DTM, and the line without its "[tag] ".
struct HeldTell {
    std::u16string systemTag;
    std::string text;
    bool error = false;  // an error message (its text after "error: ")
    // The lines the host prints of it as it comes when nothing holds it: "  [TAG] error: text".
    std::string Lines() const;
};

class HostFrame : public FrameHandler {
public:
    using Printer = std::function<void(const std::string& line)>;
    // schemaPath: the folder of the FDT schemas; say: prints one line for a person (called on
    // the frame thread).
    HostFrame(std::u16string schemaPath, Printer say);
    ~HostFrame() override;
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    void AddNode(TopologyNode node);
    // Drops the node (and the frame's reference to its DTM).
    void RemoveNode(const std::u16string& systemTag);
    // The DTM placed with the system tag; null when there is none.
    CComPtr<IUnknown> DtmOf(const std::u16string& systemTag) const;
    // The nodes in the order they were placed.
    std::vector<TopologyNode> Nodes() const;

    // The answers of the scans started on the DTMs' channels, by invoke id.
    const ScanAnswers& Scans() const { return scans_; }

    // The error messages a DTM gave the frame so far.
    std::vector<std::string> ErrorsOf(const std::u16string& systemTag) const;
    // Waits up to timeoutMs until the DTM gave the frame n error messages in all (of those that
    // `counts` takes, where given), or the run is asked to stop; true when it did.
    bool WaitForErrorsOf(const std::u16string& systemTag, std::size_t n, DWORD timeoutMs,
                         const std::function<bool(const std::string& error)>& counts = {}) const;
    // Waits up to timeoutMs until the DTM told the frame it is online (or offline); true when it
    // did. The wait also ends (false) on an error message the DTM tells that endsOn takes for the
    // end (none without endsOn): one told meanwhile, or since it had told toldBefore of them.
    bool WaitForOnlineState(const std::u16string& systemTag, bool online, DWORD timeoutMs,
                            const std::function<bool(const std::string& error)>& endsOn = {},
                            std::optional<std::size_t> toldBefore = std::nullopt) const;
    bool Online(const std::u16string& systemTag) const;
    // Waits up to timeoutMs until the DTM told the frame the notice ("OnPreparedToRelease",
    // "OnPreparedToReleaseCommunication") since the last Forget of it; true when it did.
    bool WaitForNotice(const std::string& method, const std::u16string& systemTag, DWORD timeoutMs) const;
    void ForgetNotice(const std::string& method, const std::u16string& systemTag);

    // A person asked the run to stop: the stop's actions reach the DTMs' work where it is first
    // (on this thread), then `asked`, where given, says so, and from then on the waits for the
    // run's steps (a DTM's going online or offline, a scan's answer, the host's device DTM's
    // answers) end at once, so that the run goes on to its release. The release's own waits are
    // not cut short.
    void RequestStop(const std::function<void()>& asked = {});
    bool StopRequested() const;
    // Signalled once the stop is asked for, for waits on handles.
    HANDLE StopEvent() const { return stopEvent_; }
    // What the stop does first (stop_actions.h).
    StopActions& OnStop() { return stopActions_; }
    // From now on the lines the frame would print for what these DTMs tell (their errors, the
    // start of their progress, the provisional answers of a HART channel's scan) are kept instead, in the order
    // they came, for the host to print with the scan they belong to; until ReleaseTells, which
    // gives them and ends the hold.
    void HoldTells(std::vector<std::u16string> systemTags);
    std::vector<HeldTell> ReleaseTells();
    // Waits up to timeoutMs until the DTM's last progress report hides its progress (at once
    // when it shows none), or the run is asked to stop; true when the progress is hidden.
    bool WaitForProgressHidden(const std::u16string& systemTag, DWORD timeoutMs) const;

    // How the line the frame prints for a DTM's error words it; as the DTM told it by default. A
    // program may name what the DTM's words leave to their reader (what a response code means, and
    // what that means for the run). The error is kept as told, for the host's steps to read.
    using ErrorWording = std::function<std::string(const std::u16string& systemTag, const std::string& error)>;
    void WordErrorsWith(ErrorWording wording);

    // Whether the frame opens the user interfaces the DTMs ask for; not by default.
    void HostUserInterfaces(bool hosts) { hosts_ = hosts; }
    bool HostsUserInterfaces() const override { return hosts_; }

    HRESULT Begin(const FrameCall& call, VARIANT_BOOL* result) override;
    bool Offers(FrameFeature feature) const override;
    std::u16string SchemaPath() const override { return schemaPath_; }
    BSTR ChildNodes(const std::u16string& systemTag, const std::u16string& channelPath) override;
    void DtmForSystemTag(const std::u16string& systemTag, IUnknown** dtm) override;
    BSTR UserMessageAnswer(const std::u16string& systemTag, const std::u16string& message) override;

private:
    // Prints the line, or keeps `told` for the host while the DTM's tells are held.
    void Tell(const std::u16string& systemTag, const std::string& line, std::string told, bool error = false);
    // The same for a scan's provisional answer, which names its scan, not its DTM: held with the
    // first DTM held, the one whose scan the host waits for.
    void TellScanAnswer(const std::string& line, std::string told);
    // Marks the DTM online or offline and wakes whoever waits for it.
    void TellOnline(const std::u16string& systemTag, bool online);
    // The current state a DtmStateTransition document names; none without one.
    static std::optional<std::u16string> CurrentStateOf(const std::u16string& transition);

    const std::u16string schemaPath_;
    const Printer say_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<TopologyNode> nodes_;
    std::vector<std::pair<std::u16string, std::string>> errors_;
    std::vector<std::u16string> online_;
    std::vector<std::pair<std::string, std::u16string>> notices_;  // method, system tag
    std::map<std::u16string, bool> progressShown_;                 // by system tag
    std::vector<std::u16string> holding_;                          // the DTMs whose tells are held
    std::vector<HeldTell> held_;
    ErrorWording wording_;  // under lock_
    ScanAnswers scans_;
    std::atomic<bool> hosts_{false};
    bool stopped_ = false;  // under lock_
    HANDLE stopEvent_ = nullptr;
    StopActions stopActions_;
};

}  // namespace xt::frame
