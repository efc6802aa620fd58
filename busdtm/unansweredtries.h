// A request the link sent again after it went unanswered: the link closes a session whose answer
// did not come within the time-out and sends the request once more on a new one, so one request
// may go unanswered several times in a row. Its account tells that once, with how often and how
// long each send was awaited, instead of the same clause again and again.
#pragma once

#include <string>

#include "platform/types.h"

namespace xt::busdtm {

// Whether `part` of an account (failureparts.h) is "X went unanswered": a wait that ran its time-out
// out, after which the request may go out again. *what, where given, gets X.
bool PlainUnanswered(const std::string& part, std::string* what = nullptr);

// Whether `part` ended the session it was sent on (X went unanswered, or the peer closed or reset
// the connection instead of answering X): the link sends X again on a new session, so the same
// part repeated at once is another send, not the same failure told twice.
bool EndedItsSession(const std::string& part);

// The part the link adds after a send whose session it closed, where the controller left the
// close unanswered too and the link waited its whole bound for it: "the session's close went
// unanswered for 2.0 s". Those seconds are part of the request's wait.
std::string UnansweredCloseText(DWORD waitMs);
// Whether `part` is such a close; *wait, where given, gets its wait ("2.0 s").
bool UnansweredClose(const std::string& part, std::string* wait = nullptr);

// The account with each run of X's plain time-outs, and the send given up after them ("X went
// unanswered for 1.0 s, when ..."), told as one part whose waits add up to the request's: "X went
// unanswered 3 times, on three sessions in turn: twice for the time-out of 5.0 s, each time
// followed by 2.0 s for the session's close, which went unanswered too, then for 1.0 s, when ...".
// A run of the same close or reset is told once with its sends, whatever silence each send
// measured before the close, and the silences as they were: "the peer closed the connection
// instead of answering X 3 times, on three sessions in turn, once the session had been silent for
// 2.0 to 2.1 s, past ...". A single send is told as it is, without its session's close: it names
// no seconds that the close would add to.
std::string UnansweredTriesTold(const std::string& account, DWORD timeoutMs);

}  // namespace xt::busdtm
