// The heads of the errors with which the communication DTM gives up going online. The host's
// wait for it to go online ends on them, and the report of why it is not online takes its cause
// from what follows them: both read the same list.
#pragma once

#include <array>
#include <string_view>

namespace xt::frame {
// A master mode the gateway did not take is no giving up ("unable to set master mode: ..."): the
// DTM goes online all the same. Only a write the link was lost with ends its going online.
inline constexpr std::array<std::string_view, 3> kGivingUpHeads{
    "unable to connect: ", "unable to read IO card configuration: ",
    "unable to set master mode, the connection to the controller is lost: "};
}  // namespace xt::frame
