// The heads of the errors with which the communication DTM gives up going online. The host's
// wait for it to go online ends on them, and the report of why it is not online takes its cause
// from what follows them: both read the same list.
#pragma once

#include <array>
#include <string_view>

namespace xt::frame {
inline constexpr std::array<std::string_view, 2> kGivingUpHeads{"unable to connect: ",
                                                                 "unable to read IO card configuration: "};
}  // namespace xt::frame
