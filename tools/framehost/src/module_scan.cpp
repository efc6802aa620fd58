#include "framehost/module_scan.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "busdtm_interfaces.h"
#include "platform/ccombstr.h"
#include "platform/thread.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_functions_guid.h"

namespace xt::frame {
namespace {
using busdtm::IID_IOrvelNexChannel;
using busdtm::IOrvelNexBusDTM;
using busdtm::IOrvelNexChannel;
constexpr const char16_t* kGatewayBusCategory = u"5198A23F-54CA-48FC-B33C-BA50AF7837C8";
// How long a stop waits for the start of a scan it came upon, which the frame's thread only hands
// to the channel's: far above that, and within the seconds a stop ends a run in.
constexpr DWORD kStartOfAStoppedScanWaitMs = 2000;
}  // namespace

std::u16string AllAddressesScanRequest() { return AllAddressesScanRequest(kGatewayBusCategory); }

std::u16string AllAddressesScanRequest(const std::u16string& busCategory) {
    return u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ScanMode fdt:busCategory=\"" +
           busCategory + u"\" scanMode=\"allAddresses\"/></FDT>";
}

std::string ScanUnansweredWithin(DWORD boundMs) { return "no answer within " + std::to_string(boundMs) + " ms"; }

bool RunChannelScan(FrameHost& host, IUnknown* channel, const std::u16string& request, DWORD boundMs,
                    std::u16string* last, std::string* why) {
    CComPtr<IFdtChannelScan> scan;
    if (channel) channel->QueryInterface(IID_IFdtChannelScan, reinterpret_cast<void**>(&scan));
    if (!scan) {
        *why = "the channel offers no scan";
        return false;
    }
    CComBSTR invokeId;
    CreateInvokeId(&invokeId.m_str);
    // A stop cancels the scan where it is, on the thread that asks the stop (the channel is
    // free-threaded): the cancel ends the command the scan has on its way down to the controller
    // before the stop is said, so nothing of the scan goes out after it, not even a command the
    // controller just refused, which the communication DTM would send once more. A stop that comes
    // while the scan starts waits for its start (the frame's thread only hands the scan to the
    // channel's), and a scan the stop came before does not start.
    struct StartAndStop {
        std::mutex lock;
        std::condition_variable changed;
        bool stopSeen = false;
        bool startEnded = false;
        bool running = false;
        bool stopGaveUp = false;  // the stop's wait for the start ran out: the starter cancels
    } state;
    const DWORD starter = GetCurrentThreadId();
    const auto cancel = [&] {
        VARIANT_BOOL cancelled = VARIANT_FALSE;
        scan->CancelScan(invokeId, &cancelled);
    };
    std::optional<std::u16string> answer;
    HRESULT hr = S_OK;
    VARIANT_BOOL started = VARIANT_FALSE;
    {
        const StopAction cancelOnStop(host.Events().OnStop(), [&] {
            std::unique_lock hold(state.lock);
            state.stopSeen = true;
            if (GetCurrentThreadId() != starter)
                state.changed.wait_for(hold, std::chrono::milliseconds(kStartOfAStoppedScanWaitMs),
                                       [&] { return state.startEnded; });
            state.stopGaveUp = !state.startEnded;
            const bool running = state.running;
            hold.unlock();
            if (running) cancel();
        });
        bool start = false;
        {
            std::lock_guard hold(state.lock);
            start = !state.stopSeen;
        }
        if (start && !host.Events().StopRequested())
            hr = host.GetFrame().Run([&] { return scan->StartScan(invokeId, CComBSTR(request.c_str()), &started); });
        bool cancelHere = false;
        {
            std::lock_guard hold(state.lock);
            state.running = SUCCEEDED(hr) && started;
            state.startEnded = true;
            cancelHere = state.running && state.stopGaveUp;
        }
        state.changed.notify_all();
        if (cancelHere) cancel();
        if (state.running) answer = host.Events().Scans().WaitForLast(Text(invokeId), boundMs);
    }
    if (state.stopSeen && !state.running) {
        *why = "the run was asked to stop";
        return false;
    }
    if (FAILED(hr) || !started) {
        *why = "the channel did not start the scan" + (FAILED(hr) ? ": " + DescribeHresult(hr) : std::string());
        return false;
    }
    if (!answer) {
        // A scan nobody waits for any more is cancelled: it ends at its next address rather than
        // hold its channel, and the release of its DTM behind it. A stopped one is cancelled
        // already.
        VARIANT_BOOL cancelled = VARIANT_FALSE;
        if (!host.Events().StopRequested()) host.GetFrame().Run([&] { return scan->CancelScan(invokeId, &cancelled); });
        *why = host.Events().StopRequested() ? std::string("the run was asked to stop")
                                             : ScanUnansweredWithin(boundMs);
        return false;
    }
    *last = *answer;
    return true;
}

bool ScanModules(FrameHost& host, DWORD boundMs, std::vector<IoCardInfo>* modules, std::string* why) {
    const std::vector<DtmChannel> gateway = ChannelsOf(host, kBusDtmTag, why);
    if (gateway.empty()) return false;
    std::u16string last;
    if (!RunChannelScan(host, gateway[0].communication, AllAddressesScanRequest(), boundMs, &last, why)) {
        if (why->starts_with("the channel")) *why = "the gateway " + why->substr(4);
        return false;
    }
    ModuleScanAnswer answer;
    if (!ReadModuleScanAnswer(last, &answer, why)) return false;
    if (answer.state == "error") {
        *why = "the gateway channel answered \"error\"";
        return false;
    }
    CComPtr<IOrvelNexBusDTM> bus = host.Ask<IOrvelNexBusDTM>(kBusDtmTag);
    modules->clear();
    for (const ModuleHit& hit : answer.hits) {
        IoCardInfo card{0xFF, hit.moduleType, hit.unit, hit.slot};
        ULONG type = 0;
        if (bus) bus->GetIoCardID(hit.unit, hit.slot, &type, &card.id);
        modules->push_back(card);
    }
    return true;
}

bool AddBelowChannel(FrameHost& host, const std::u16string& childTag, IUnknown* channel, std::string* why) {
    CComPtr<IFdtChannelSubTopology> topology;
    if (channel) channel->QueryInterface(IID_IFdtChannelSubTopology, reinterpret_cast<void**>(&topology));
    if (!topology) {
        *why = "the channel takes no child DTMs";
        return false;
    }
    const CComBSTR tag(childTag.c_str());
    VARIANT_BOOL fits = VARIANT_FALSE;
    HRESULT hr = host.GetFrame().Run([&] { return topology->ValidateAddChild(tag, &fits); });
    if (FAILED(hr) || !fits) {
        *why = "the channel refuses it" + (FAILED(hr) ? ": " + DescribeHresult(hr) : std::string());
        return false;
    }
    hr = host.GetFrame().Run([&] { return topology->OnAddChild(tag); });
    if (hr != S_OK) {
        *why = "the channel did not take it: " + DescribeHresult(hr);
        return false;
    }
    return true;
}

std::vector<ChannelChild> GatewayChildren(FrameHost& host) {
    std::vector<ChannelChild> children;
    std::string why;
    const std::vector<DtmChannel> gateway = ChannelsOf(host, kBusDtmTag, &why);
    CComPtr<IOrvelNexChannel> channel;
    if (!gateway.empty())
        gateway[0].communication->QueryInterface(IID_IOrvelNexChannel, reinterpret_cast<void**>(&channel));
    if (!channel) return children;
    for (const TopologyNode& node : host.Events().Nodes()) {
        if (node.parentTag != kBusDtmTag) continue;
        ChannelChild child{node.systemTag, u"", -1};
        CComBSTR tag;
        ULONG type = 0;
        if (channel->GetChildDtmInfoBySysTag(CComBSTR(node.systemTag.c_str()), &tag.m_str, &type, &child.address) != S_OK)
            continue;
        child.tag = Text(tag);
        children.push_back(std::move(child));
    }
    return children;
}

}  // namespace xt::frame
