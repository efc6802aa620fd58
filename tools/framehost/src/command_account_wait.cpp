/*
 * Tells whether an error text accounts for a field device command, and waits until one more such
 * account exists than stood among the errors the caller had already counted.
 */
#include "command_account_wait.h"

#include <algorithm>
#include <vector>

#include "diagnosis.h"
#include "framehost/road.h"

namespace xt::frameprogram {

bool AccountsForADeviceCommand(const std::string& dtmError) {
    return xt::frame::TellsOfADeviceCommand(dtmError) || xt::frame::LostWithTheLink(dtmError).has_value();
}

bool WaitForADeviceCommandAccount(const xt::frame::HostFrame& events, std::size_t errorsBefore, DWORD timeoutMs) {
    // The DTM's errors only grow: those before errorsBefore are the same now as then.
    const std::vector<std::string> errors = events.ErrorsOf(xt::frame::kBusDtmTag);
    // Clamped, so an errorsBefore of 5 with 3 errors stops at the end of the list.
    const auto before = errors.begin() + static_cast<std::ptrdiff_t>(std::min(errorsBefore, errors.size()));
    const auto toldBefore = static_cast<std::size_t>(std::count_if(errors.begin(), before, AccountsForADeviceCommand));
    // With two accounts among the earlier errors this asks for a third.
    return events.WaitForErrorsOf(xt::frame::kBusDtmTag, toldBefore + 1, timeoutMs, AccountsForADeviceCommand);
}

}  // namespace xt::frameprogram
