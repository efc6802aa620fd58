// The bound on a test's wait for what will come (an answer, a state a DTM reaches on a thread of
// its own, a thread's end): far above the delay any load on the machine gives it, so that only
// what never comes reaches it and no verdict depends on the machine's speed. A bound that a test
// is about is no such wait: it is tested with a clock the test controls or a peer that never
// answers.
#pragma once

namespace xt::test {

inline constexpr unsigned kWaitBoundMs = 60000;

}  // namespace xt::test
