// Ctrl-C, SIGTERM and SIGHUP (a closed terminal) for kestro-frame, and the end of its reader. A
// run stopped so ends as any run ends: the DTMs it placed released (within the release's bounds)
// and its registry folder removed, which a program killed by the signal's default action would
// leave behind. A closed output (the reader of a pipe gone, as with `| head`) stops the run the
// same way: SIGPIPE would end the program at its next line. The signals and the outputs are
// watched on a thread of their own, so no work is done in a signal handler.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framehost/host_frame.h"

namespace xt::frameprogram {

class StopSignals {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread started
    // after it: made before any other thread starts, it is the only reader of them. One that was
    // ignored when the program started (nohup) is left ignored. A write to a closed output fails
    // from then on instead of raising SIGPIPE.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that came first (SIGPIPE for a closed output); 0 while none came.
    int First() const;
    // The exit status of a run the signal stopped: 128 and the signal's number (130, 143, 129,
    // and 141 for a closed output, as SIGPIPE's default action would give).
    static int ExitStatus(int signal) { return 128 + signal; }

    // The first signal asks this host to stop its run (at once when it came before); null: none.
    void StopRunOf(xt::frame::HostFrame* events);
    // The folder a second signal removes before it ends the program at once; empty: none.
    void RemoveOnSecond(std::string folder);

private:
    void Read();
    void Came(int signal);
    // Asks the run's stop (lock_ held), `say` telling it.
    void AskStop(const std::function<void()>& say);
    // Standard output (1) or standard error (2) lost its reader.
    void Closed(int fd);

    int signals_ = -1;  // the signal descriptor
    int wake_ = -1;     // ends the reader
    bool watchOutputs_[2] = {false, false};  // standard output and standard error: pipes or sockets
    std::vector<int> taken_;                 // the stop signals read here: those not ignored at the start
    mutable std::mutex lock_;
    int first_ = 0;
    xt::frame::HostFrame* events_ = nullptr;
    std::string folder_;
    std::thread reader_;
};

// Sets what a StopSignals acts on for the scope of a run's step, and takes it back at the scope's
// end, before what it names goes away.
class StopsRun {
public:
    StopsRun(StopSignals& signals, xt::frame::HostFrame& events) : signals_(signals) { signals_.StopRunOf(&events); }
    ~StopsRun() { signals_.StopRunOf(nullptr); }
    StopsRun(const StopsRun&) = delete;
    StopsRun& operator=(const StopsRun&) = delete;

private:
    StopSignals& signals_;
};

class RemovedOnSecondSignal {
public:
    RemovedOnSecondSignal(StopSignals& signals, std::string folder) : signals_(signals) {
        signals_.RemoveOnSecond(std::move(folder));
    }
    ~RemovedOnSecondSignal() { signals_.RemoveOnSecond({}); }
    RemovedOnSecondSignal(const RemovedOnSecondSignal&) = delete;
    RemovedOnSecondSignal& operator=(const RemovedOnSecondSignal&) = delete;

private:
    StopSignals& signals_;
};

}  // namespace xt::frameprogram
