// The bounds of a connection object's blocking calls, in ms, and the wait of its generic service
// call: the connection base keeps to them, and a channel that serves such calls stops working for
// a caller after the same wait.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/types.h"

namespace xt::connection {
inline constexpr DWORD kTransactionTimeout = 30000;
inline constexpr DWORD kOfflineTimeout = 30000;
// The generic service call's wait: a first slice, then as many slices as the transaction bound
// holds; the whole is one wait that ends when the answer (or an abort) sets the call's event.
inline constexpr DWORD kServiceSlice = 100;
constexpr DWORD ServiceCallBound(DWORD transactionTimeout) {
    return kServiceSlice + (transactionTimeout / kServiceSlice) * kServiceSlice;
}
// How long a generic service call waits for its answer under the default transaction bound.
inline constexpr DWORD kServiceCallWait = ServiceCallBound(kTransactionTimeout);
// The name of the event a generic service call waits on: its invoke id. The call leaves it set
// once it waits no more, answered or not, so the channel that serves the call can open it by that
// name and end its work for a caller who has gone.
inline std::string ServiceCallEventName(std::u16string_view invokeId) { return xt::Utf16ToAnsi(invokeId); }
}  // namespace xt::connection
