/*
 * Cuts a channel's path at its last slash to label it in messages.
 */
#include "channel_label.h"

#include "framehost/frame.h"

namespace xt::frameprogram {

std::string ChannelLabel(std::size_t index, const xt::frame::DtmChannel& channel) {
    const std::size_t slash = channel.path.rfind(u'/');
    // Without a slash the whole path is the name; a trailing slash leaves none, so only the index
    // shows.
    const std::u16string name = slash == std::u16string::npos ? channel.path : channel.path.substr(slash + 1);
    return "channel " + std::to_string(index) + (name.empty() ? "" : " (" + xt::frame::Narrow(name) + ")");
}

}  // namespace xt::frameprogram
