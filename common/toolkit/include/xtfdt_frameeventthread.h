// The frame-event thread of a DTM thread object: holds the frame's event interfaces and the
// DTM's system tag, and hands each notification the DTM thread posts to it to the frame, one at
// a time, in posting order. The DTM thread decides whether a notification is due; this thread
// only delivers.
#pragma once

#include "platform/handle.h"
#include "platform/unknown.h"

namespace xt::dtm {
// Exit codes of the thread beside the failure status of CoInitialize or an unmarshalling.
inline constexpr DWORD kFrameExitNoBlock = 7;
inline constexpr DWORD kFrameExitNoStartRecord = 23;
inline constexpr DWORD kFrameExitNoDtmStream = 25;
inline constexpr DWORD kFrameExitNoFrameStream = 27;
inline constexpr DWORD kFrameExitNoDtmEvents = 29;
inline constexpr DWORD kFrameExitNoBaseDtm = 31;
inline constexpr DWORD kFrameExitNoSystemTag = 33;

// Starts the thread for the DTM and the frame container and waits, serving the calling thread's
// cross-thread calls but leaving its jobs queued, until it is ready. On success *thread and
// *threadId hold the running thread.
HRESULT StartFrameEventThread(IUnknown* dtm, IUnknown* frame, HANDLE* thread, DWORD* threadId);
// Ends the thread: the notifications posted before are still delivered, then it quits; waits,
// pumping, until it has ended and closes its handle. Nothing when no thread runs.
void EndFrameEventThread(HANDLE* thread, DWORD* threadId);
}  // namespace xt::dtm
