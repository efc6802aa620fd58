// The topology below the communication DTM as a frame builds it: the gateway channel scanned for
// modules (IFdtChannelScan, the answer through the frame's IDtmScanEvents), a child DTM checked
// by its parent's channel before it is placed and announced to it once placed
// (IFdtChannelSubTopology), and the channel's list of its children as the channel holds it.
#pragma once

#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "framehost/road.h"

namespace xt::frame {

// The scan request for every address of the gateway bus.
std::u16string AllAddressesScanRequest();
// The scan request for every address of a channel of the bus category.
std::u16string AllAddressesScanRequest(const std::u16string& busCategory);

// The reason a scan gives that had no last answer within boundMs.
std::string ScanUnansweredWithin(DWORD boundMs);

// Starts a scan with the request on the channel and waits up to boundMs for its last answer (the
// first whose result state is not "provisional"); false with the reason when the channel offers
// no scan, does not start it, or gives no last answer within the bound.
bool RunChannelScan(FrameHost& host, IUnknown* channel, const std::u16string& request, DWORD boundMs,
                    std::u16string* last, std::string* why);

// Scans the online communication DTM's gateway channel and waits up to boundMs for the answer:
// the modules found, each with the card id the DTM reports for its unit and slot. false with the
// reason when the scan did not start, did not answer within the bound, or answered "error".
bool ScanModules(FrameHost& host, DWORD boundMs, std::vector<IoCardInfo>* modules, std::string* why);

// The frame's part in placing a child DTM below a channel: the channel checks it
// (ValidateAddChild; false with the reason when it refuses) and then learns that it is placed
// (OnAddChild).
bool AddBelowChannel(FrameHost& host, const std::u16string& childTag, IUnknown* channel, std::string* why);

// One child of the gateway channel as the channel holds it.
struct ChannelChild {
    std::u16string systemTag;
    std::u16string tag;
    LONG address = -1;
};
// The children the gateway channel lists, for the DTMs the frame placed below it, in their order.
std::vector<ChannelChild> GatewayChildren(FrameHost& host);

}  // namespace xt::frame
