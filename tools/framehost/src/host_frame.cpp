#include "framehost/host_frame.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "framehost/hart_scan.h"
#include "framehost/told_lines.h"
#include "platform/sync.h"

namespace xt::frame {
namespace {

// A text for an XML attribute value.
std::u16string Escaped(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

HostFrame::HostFrame(std::u16string schemaPath, Printer say)
    : schemaPath_(std::move(schemaPath)), say_(std::move(say)), stopEvent_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

HostFrame::~HostFrame() {
    if (stopEvent_) CloseHandle(stopEvent_);
}

void HostFrame::RequestStop(const std::function<void()>& asked) {
    stopActions_.Run();
    if (asked) asked();
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
    scans_.Stop();
    if (stopEvent_) SetEvent(stopEvent_);
}

bool HostFrame::StopRequested() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
}

void HostFrame::AddNode(TopologyNode node) {
    std::lock_guard<std::mutex> hold(lock_);
    nodes_.push_back(std::move(node));
}

void HostFrame::RemoveNode(const std::u16string& systemTag) {
    CComPtr<IUnknown> dtm;  // released outside the lock: the DTM's last release may call the frame
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                                     [&](const TopologyNode& n) { return n.systemTag == systemTag; });
        if (it == nodes_.end()) return;
        dtm = std::move(it->dtm);
        nodes_.erase(it);
    }
}

std::vector<TopologyNode> HostFrame::Nodes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return nodes_;
}

std::vector<std::string> HostFrame::ErrorsOf(const std::u16string& systemTag) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> texts;
    for (const auto& [tag, text] : errors_)
        if (tag == systemTag) texts.push_back(text);
    return texts;
}

bool HostFrame::Online(const std::u16string& systemTag) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::find(online_.begin(), online_.end(), systemTag) != online_.end();
}

bool HostFrame::WaitForOnlineState(const std::u16string& systemTag, bool online, DWORD timeoutMs,
                                   const std::function<bool(const std::string& error)>& endsOn,
                                   std::optional<std::size_t> toldBefore) const {
    std::unique_lock<std::mutex> hold(lock_);
    // The DTM's errors to pass over: those told before the wait, or before the moment the caller
    // names (a DTM may tell its giving up before the wait for it begins).
    const std::size_t passed = toldBefore.value_or(static_cast<std::size_t>(
        std::count_if(errors_.begin(), errors_.end(), [&](const auto& e) { return e.first == systemTag; })));
    auto reached = [&] { return (std::find(online_.begin(), online_.end(), systemTag) != online_.end()) == online; };
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        if (reached() || stopped_) return true;
        if (!endsOn) return false;
        std::size_t seen = 0;
        for (const auto& [tag, text] : errors_)
            if (tag == systemTag && seen++ >= passed && endsOn(text)) return true;
        return false;
    });
    return reached();
}

bool HostFrame::WaitForErrorsOf(const std::u16string& systemTag, std::size_t n, DWORD timeoutMs,
                                const std::function<bool(const std::string& error)>& counts) const {
    std::unique_lock<std::mutex> hold(lock_);
    const auto count = [&] {
        return static_cast<std::size_t>(std::count_if(errors_.begin(), errors_.end(), [&](const auto& error) {
            return error.first == systemTag && (!counts || counts(error.second));
        }));
    };
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return count() >= n || stopped_; });
    return count() >= n;
}

bool HostFrame::WaitForNotice(const std::string& method, const std::u16string& systemTag, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    const std::pair<std::string, std::u16string> notice{method, systemTag};
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(notices_.begin(), notices_.end(), notice) != notices_.end();
    });
}

void HostFrame::ForgetNotice(const std::string& method, const std::u16string& systemTag) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase(notices_, std::pair<std::string, std::u16string>{method, systemTag});
}

void HostFrame::HoldTells(std::vector<std::u16string> systemTags) {
    std::lock_guard<std::mutex> hold(lock_);
    holding_ = std::move(systemTags);
    held_.clear();
}

std::vector<HeldTell> HostFrame::ReleaseTells() {
    std::lock_guard<std::mutex> hold(lock_);
    holding_.clear();
    return std::exchange(held_, {});
}

bool HostFrame::WaitForProgressHidden(const std::u16string& systemTag, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    bool hidden = false;
    // A stop ends the wait too: a scan left waiting for a silent controller hides its progress only
    // once its request gives up, and the run is to end at once.
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        const auto shown = progressShown_.find(systemTag);
        hidden = shown == progressShown_.end() || !shown->second;
        return hidden || stopped_;
    });
    return hidden;
}

void HostFrame::Tell(const std::u16string& systemTag, const std::string& line, std::string told, bool error) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (std::find(holding_.begin(), holding_.end(), systemTag) != holding_.end()) {
            held_.push_back({systemTag, std::move(told), error});
            return;
        }
    }
    say_(line);
}

void HostFrame::WordErrorsWith(ErrorWording wording) {
    std::lock_guard<std::mutex> hold(lock_);
    wording_ = std::move(wording);
}

void HostFrame::TellScanAnswer(const std::string& line, std::string told) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!holding_.empty()) {
            held_.push_back({holding_.front(), std::move(told), false});
            return;
        }
    }
    say_(line);
}

void HostFrame::TellOnline(const std::u16string& systemTag, bool online) {
    say_("  [" + Narrow(systemTag) + "] " + (online ? "online" : "offline"));
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::erase(online_, systemTag);
        if (online) online_.push_back(systemTag);
    }
    changed_.notify_all();
}

std::optional<std::u16string> HostFrame::CurrentStateOf(const std::u16string& transition) {
    constexpr std::u16string_view kElement = u"<CurrentState";
    constexpr std::u16string_view kAttribute = u"dtmStateMachine=\"";
    const std::size_t element = transition.find(kElement);
    if (element == std::u16string::npos) return std::nullopt;
    const std::size_t attribute = transition.find(kAttribute, element);
    const std::size_t end = transition.find(u'>', element);
    if (attribute == std::u16string::npos || attribute > end) return std::nullopt;
    const std::size_t first = attribute + kAttribute.size();
    const std::size_t last = transition.find(u'"', first);
    if (last == std::u16string::npos) return std::nullopt;
    return transition.substr(first, last - first);
}

std::string HeldTell::Lines() const {
    // Built front to back: g++ 12 warns of an overlap, wrongly, on a text prepended to a temporary.
    std::string head = "  [";
    head += Narrow(systemTag);
    head += error ? "] error: " : "] ";
    return ToldLines(head, text);
}

HRESULT HostFrame::Begin(const FrameCall& call, VARIANT_BOOL* result) {
    const std::string tag = call.args.empty() ? std::string() : Narrow(call.args[0]);
    if (call.method == "OnErrorMessage") {
        // Told first: whoever the notice wakes prints after it.
        const std::string text = Narrow(call.args.at(1));
        ErrorWording wording;
        {
            std::lock_guard<std::mutex> hold(lock_);
            wording = wording_;
        }
        Tell(call.args[0], HeldTell{call.args[0], wording ? wording(call.args[0], text) : text, true}.Lines(), text,
             true);
        {
            std::lock_guard<std::mutex> hold(lock_);
            errors_.emplace_back(call.args[0], text);
        }
        changed_.notify_all();
    } else if (call.method == "OnOnlineStateChanged") {
        TellOnline(call.args[0], call.args.at(1) == u"true");
    } else if (call.method == "OnStateChanged") {
        // A DTM of an FDT 1.2.1 frame tells its communication states by their transitions; a
        // document without a current state changes nothing.
        if (const std::optional<std::u16string> state = CurrentStateOf(call.args.at(1)))
            TellOnline(call.args[0], *state == u"online");
    } else if (call.method == "OnProgress") {
        // Told once, by its title, when a DTM starts showing progress: a scan reports every
        // address it asks, and a line for each would bury what the run finds. (Its share at the
        // start says little: the end of one scan may be told after the next one began.)
        const bool show = call.args.at(3) == u"true";
        bool starts = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            bool& shown = progressShown_[call.args[0]];
            starts = show && !shown;
            shown = show;
        }
        changed_.notify_all();
        if (starts) Tell(call.args[0], "  [" + tag + "] " + Narrow(call.args.at(1)), Narrow(call.args.at(1)));
    } else if (call.method == "OpenActiveXControlRequest" || call.method == "OpenDialogActiveXControlRequest") {
        // A command line hosts no user interface unless asked to: the DTM learns so and goes on
        // without it.
        *result = VARIANT_FALSE;
        say_("  [" + tag + "] asks to open a user interface" + (hosts_ ? "" : ": no user interface here"));
    } else if (call.method == "CloseActiveXControlRequest") {
        *result = VARIANT_FALSE;
    } else if (call.method == "OnPreparedToRelease" || call.method == "OnPreparedToReleaseCommunication") {
        {
            std::lock_guard<std::mutex> hold(lock_);
            notices_.emplace_back(call.method, call.args.at(0));
        }
        changed_.notify_all();
    } else if (call.method == "OnScanResponse") {
        // A provisional answer is shown as it comes; the last one is the scan's caller's to tell.
        ModuleScanAnswer answer;
        HartScanAnswer hart;
        if (ReadModuleScanAnswer(call.args.at(1), &answer, nullptr) && answer.state == "provisional")
            say_("  scan " + Narrow(call.args[0]) + ": provisional answer, " + std::to_string(answer.hits.size()) +
                 " module(s) so far");
        else if (ReadHartScanAnswer(call.args.at(1), &hart, nullptr) && hart.state == "provisional")
            TellScanAnswer("    scan " + Narrow(call.args[0]) + ": provisional answer, " +
                           std::to_string(hart.devices.size()) + " device(s) so far",
                           "provisional answer, " + std::to_string(hart.devices.size()) + " device(s) so far");
        scans_.Add(call.args[0], call.args[1]);
    } else if (call.method == "ReleaseDtmForSystemTag") {
        *result = VARIANT_TRUE;
    }
    // Data-set locks are granted and save requests accepted: the host keeps its data sets in
    // memory for the length of the run.
    return S_OK;
}

bool HostFrame::Offers(FrameFeature feature) const {
    // User messages would need a person to answer them; the DTMs go on without the interface.
    // The frame host keeps no audit trail: DTMs ask for one and record nothing.
    return feature != FrameFeature::UserMessages && feature != FrameFeature::AuditTrail;
}

BSTR HostFrame::ChildNodes(const std::u16string& systemTag, const std::u16string& channelPath) {
    std::u16string list;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const TopologyNode& n : nodes_)
            if (n.parentTag == systemTag && n.channelPath == channelPath)
                list += u"<DtmSystemTag systemTag=\"" + Escaped(n.systemTag) + u"\"/>";
    }
    return NewBstr(u"<FDT><DtmChildList><DtmSystemTagList>" + list + u"</DtmSystemTagList></DtmChildList></FDT>");
}

CComPtr<IUnknown> HostFrame::DtmOf(const std::u16string& systemTag) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const TopologyNode& n : nodes_)
        if (n.systemTag == systemTag) return n.dtm;
    return nullptr;
}

void HostFrame::DtmForSystemTag(const std::u16string& systemTag, IUnknown** dtm) { DtmOf(systemTag).CopyTo(dtm); }

BSTR HostFrame::UserMessageAnswer(const std::u16string&, const std::u16string&) { return nullptr; }

}  // namespace xt::frame
