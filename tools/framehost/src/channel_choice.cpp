/*
 * Asks the card's module DTM for its channels and turns an index past the last one into a refusal
 * naming the valid range.
 */
#include "channel_choice.h"

#include <vector>

#include "framehost/frame.h"

namespace xt::frameprogram {

std::optional<std::string> ChannelRefusal(xt::frame::FrameHost& host, const xt::frame::IoCardInfo& card, BYTE channel) {
    const std::u16string tag = xt::frame::ModuleTag(card);
    std::string why;
    const std::vector<xt::frame::DtmChannel> channels = xt::frame::ChannelsOf(host, tag, &why);
    // An empty list refuses nothing, and returning here keeps size() - 1 below from wrapping. Of 4
    // channels, 3 passes and 4 is refused.
    if (channels.empty() || channel < channels.size()) return std::nullopt;
    const std::string last = std::to_string(channels.size() - 1);
    return xt::frame::Narrow(tag) + " (card " + std::to_string(card.id) + ") has no HART channel " +
           std::to_string(channel) + ": " +
           (channels.size() == 1 ? "its only HART channel is 0" : "its HART channels are 0 to " + last);
}

}  // namespace xt::frameprogram
