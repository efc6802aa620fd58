// The frame's endings of the communication DTM's session starts (taking the DTM offline or
// releasing it) and the refusal of starts on the link they hold.
#pragma once

#include <atomic>
#include <mutex>

class COrvelHartServer;

namespace xt::busdtm {

// An ending refuses starts from its beginning, so that a start running meanwhile ends at the wait
// it is in or reaches next. One that took effect keeps them refused until a connect is asked
// again: a refusal lifted with the frame's call would be missed by a start that was between two
// of its waits while the call ran. One the DTM refused left it where it was (online, say): it
// gives starts back as they were before it, unless another ending holds them, so that a session
// that drops is started again and its loss told. A connect asked lifts every ending begun before
// it and is ended by every ending begun after it, whatever came of that ending.
class CSessionStartEndings {
public:
    explicit CSessionStartEndings(COrvelHartServer& link) : m_link(link) {}
    CSessionStartEndings(const CSessionStartEndings&) = delete;
    CSessionStartEndings& operator=(const CSessionStartEndings&) = delete;

    // How many endings have begun: a start that sees it change was ended by one.
    unsigned Count() const { return m_nBegun.load(); }
    // An ending begins: starts are refused at once. The mark it returns is End's to be given.
    unsigned Begin();
    // The ending's step is over: `tookEffect` when the DTM went offline or was released.
    void End(unsigned mark, bool tookEffect);
    // A connect asked when the count was `askedAt` allows starts again; false, and nothing changes,
    // when an ending has begun since: that ending ends the connect.
    bool AllowFor(unsigned askedAt);

private:
    COrvelHartServer& m_link;
    // Held while the link's refusal is changed, so that it always follows the latest decision.
    std::mutex m_lock;
    std::atomic<unsigned> m_nBegun{0};
    // Connects that allowed starts: an ending begun before the latest one is over for good.
    unsigned m_nLifts = 0;
    // Of the endings begun since the latest lift: those whose step still runs, and whether one
    // took effect.
    unsigned m_nRunning = 0;
    bool m_bTookEffect = false;
};

}  // namespace xt::busdtm
