// Events, plain waits, Sleep and critical sections.
#include <new>

#include "kernel.h"
#include "poll_wake.h"

using namespace xt::kernel;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    std::shared_ptr<Event> named = event;
    // If the name is taken, NameEvent hands back another event. The handle then refers to that
    // one, and the new event with its reset mode and initial state is dropped.
    if (name && *name) named = NameEvent(name, event);
    HANDLE h = AddHandle(named);
    // The last error is set on success too, as it is the caller's only way to tell a new event
    // from an existing one.
    SetLastError(!h ? ERROR_NOT_ENOUGH_MEMORY : named != event ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
    auto existing = name ? FindNamedEvent(name) : nullptr;
    HANDLE h = existing ? AddHandle(existing) : nullptr;
    if (!existing) SetLastError(ERROR_FILE_NOT_FOUND);
    return h;
}

namespace {
// Sets or resets the event; a set one sets its followers after it, each of which sets its own
// only where it was not set yet, so that events that follow each other in a ring end there.
void SetEventState(Event& event, bool signalled, bool evenIfSetAlready) {
    Guard g(event.lock);
    const bool wasSet = event.signalled;
    event.signalled = signalled;
    // A reset stops here and is not passed on to followers.
    if (!signalled) return;
    // Rung once the lock is let go, as the waiting threads are woken.
    const std::vector<std::shared_ptr<PollWake>> wakes = event.pollWakes;
    // Strong references are gathered under the lock, so the followers live until they are set
    // below, after the lock is released.
    std::vector<std::shared_ptr<Event>> followers;
    if (!wasSet || evenIfSetAlready)
        for (const std::weak_ptr<Event>& f : event.followers)
            if (std::shared_ptr<Event> follower = f.lock()) followers.push_back(std::move(follower));
    WakeWaiters(g, event);
    for (const std::shared_ptr<PollWake>& wake : wakes) wake->Ring();
    // In a ring where A and B follow each other, setting A sets B, and B sets A again; A was set
    // already and gathers no followers, so it ends.
    for (const std::shared_ptr<Event>& follower : followers) SetEventState(*follower, true, false);
}

BOOL SetEventState(HANDLE h, bool signalled) {
    auto event = Find<Event>(h);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A follower reset since its leader was set is set again by the leader's next set.
    SetEventState(*event, signalled, true);
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE h) { return SetEventState(h, true); }
BOOL ResetEvent(HANDLE h) { return SetEventState(h, false); }

BOOL xt::FollowEvent(HANDLE follower, HANDLE leader) {
    const auto leading = Find<Event>(leader);
    const auto following = Find<Event>(follower);
    if (!leading || !following) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool setAlready = false;
    {
        Guard g(leading->lock);
        // Dropping followers that no longer exist here keeps the list from growing with dead
        // entries.
        std::erase_if(leading->followers, [](const std::weak_ptr<Event>& f) { return f.expired(); });
        leading->followers.push_back(following);
        // Read under the same lock that adds the follower, so no set slips between: an earlier one
        // shows here, a later one finds the follower in the list.
        setAlready = leading->signalled;
    }
    // This must wait until the leader's lock is released, because in a ring the call comes back to
    // the leader and locks it.
    if (setAlready) SetEventState(*following, true, false);
    return TRUE;
}

void xt::FollowNoMore(HANDLE follower, HANDLE leader) {
    const auto leading = Find<Event>(leader);
    const auto following = Find<Event>(follower);
    if (!leading) return;
    Guard g(leading->lock);
    std::erase_if(leading->followers, [&](const std::weak_ptr<Event>& f) {
        const std::shared_ptr<Event> one = f.lock();
        // FollowEvent does not look for duplicates, so all entries of this follower go at once,
        // along with the dead ones.
        return !one || one == following;
    });
}

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) { return WaitForMultipleObjects(1, &h, FALSE, timeoutMs); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    ThreadRecord& self = Self();
    // The deadline is fixed first, so that the time spent on resolving handles and locking counts
    // towards the timeout.
    ULONGLONG deadline = DeadlineAfter(timeoutMs);
    std::vector<std::shared_ptr<Waitable>> objs;
    // The shared pointers keep the objects alive throughout the wait, even if a handle is closed
    // meanwhile.
    if (ResolveWaitables(count, handles, objs) == WAIT_FAILED) return WAIT_FAILED;
    Guard g = LockRecord(self);
    std::optional<DWORD> result;
    // The condition itself acquires the objects and stores the outcome, so a wait that is done has
    // a result and needs no second attempt.
    bool done = WaitUntil(g, self, objs, deadline, Pump::None, TimerWake::None,
                          [&] { return (result = TryAcquire(objs, waitAll != FALSE)).has_value(); });
    return done ? *result : WAIT_TIMEOUT;
}

void Sleep(DWORD ms) {
    ThreadRecord& self = Self();
    ULONGLONG deadline = DeadlineAfter(ms);
    Guard g = LockRecord(self);
    // With no objects and a condition that is never true, only the deadline ends the wait.
    WaitUntil(g, self, {}, deadline, Pump::None, TimerWake::None, [] { return false; });
}

namespace {
// The mutex lives in the raw bytes of the caller's structure, so this is valid only between
// InitializeCriticalSection and DeleteCriticalSection.
std::recursive_mutex& MutexOf(LPCRITICAL_SECTION cs) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage));
}
}  // namespace

// The mutex is recursive: a thread may enter again while inside, and must leave as often as it
// entered.
void InitializeCriticalSection(LPCRITICAL_SECTION cs) { new (cs->storage) std::recursive_mutex; }
// Placement new calls for an explicit destructor call; the storage stays with the caller. No
// thread may still own the mutex.
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs).~recursive_mutex(); }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs).lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs).unlock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return MutexOf(cs).try_lock() ? TRUE : FALSE; }
