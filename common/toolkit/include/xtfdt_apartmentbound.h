// The guard of an apartment-bound object (the DTM thread object, user interfaces): such objects
// are handed to other threads as plain pointers, so the object itself makes sure its methods run
// on the thread that built it. A call from that thread runs directly (so a call chain that comes
// back to the home thread, such as a job that changes the DTM state and posts a thread event,
// does not wait for itself); a call from any other thread runs on the home thread while the
// caller waits pumping. A call to a home thread that has ended fails at once.
#pragma once

#include <functional>

#include "platform/pumping_wait.h"
#include "platform/thread.h"

class CxtFDT_ApartmentBound {
public:
    DWORD HomeThreadId() const { return m_dwHomeThreadId; }
    bool OnHomeThread() const { return GetCurrentThreadId() == m_dwHomeThreadId; }

protected:
    CxtFDT_ApartmentBound() : m_dwHomeThreadId(GetCurrentThreadId()) {}

    // Runs body on the home thread and returns its result.
    HRESULT RunAtHome(std::function<HRESULT()> body) const {
        if (OnHomeThread()) return body();
        return xt::RunOnThread(m_dwHomeThreadId, std::move(body));
    }

private:
    const DWORD m_dwHomeThreadId;
};
