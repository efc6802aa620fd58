// Posting WM_XTFDT_MSG blocks between the DTM's threads: a job to the DTM thread, a
// notification to the frame-event thread. The poster owns a block until its post succeeds; from
// then on the receiving thread does.
#pragma once

#include "platform/variant.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
// Posts a deep copy of vData under the id to the thread. The id must convert to VT_UI4 (its
// conversion status otherwise); E_OUTOFMEMORY, the copy's status, or E_FAIL when the post fails
// (the thread has no queue, or no longer one).
HRESULT PostXtFdtMessage(DWORD threadId, const VARIANT& vMessageId, const VARIANT& vData);
// Clears and frees a received block.
void FreeXtFdtMessageBlock(XtFdtMessageBlock* block);
// Runs the calling thread's message loop until WM_QUIT (true): other messages are dispatched
// (cross-thread calls, timers), each block goes to onBlock(id, data) and is freed afterwards.
// Returns false at once for a block message that carries no block.
template <class OnBlock>
bool RunXtFdtMessageLoop(OnBlock&& onBlock) {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        if (msg.message != WM_XTFDT_MSG) {
            DispatchMessage(&msg);
            continue;
        }
        auto* sData = reinterpret_cast<XtFdtMessageBlock*>(msg.lParam);
        if (!XT_ASSERT(0 != sData)) return false;
        onBlock(sData->dwMessageId, sData->vData);
        FreeXtFdtMessageBlock(sData);
    }
    return true;
}
// Hands each block still queued to the calling thread to onBlock(id, data), in posting order,
// and frees it; cross-thread calls that arrive meanwhile are served. Ends when none is left.
template <class OnBlock>
void RunQueuedXtFdtMessages(OnBlock&& onBlock) {
    MSG msg;
    while (PeekMessage(&msg, HWND_THREAD_MESSAGES, WM_XTFDT_MSG, WM_XTFDT_MSG, PM_REMOVE)) {
        auto* sData = reinterpret_cast<XtFdtMessageBlock*>(msg.lParam);
        if (!sData) continue;
        onBlock(sData->dwMessageId, sData->vData);
        FreeXtFdtMessageBlock(sData);
    }
}
// Frees the blocks still queued to the calling thread: called as a thread ends, so that jobs or
// notifications that can no longer run are not lost as leaked memory.
void DiscardQueuedXtFdtMessages();
}  // namespace xt::dtm
