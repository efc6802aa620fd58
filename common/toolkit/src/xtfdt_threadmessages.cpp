/*
 * Sends a message id and a VARIANT to another thread as a heap block whose address travels in the
 * lParam of a posted thread message. The sender owns the block only until the post succeeds; on
 * failure it is freed here.
 */
#include "xtfdt_threadmessages.h"

#include "platform/cotaskmem.h"
#include "platform/variant_convert.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
HRESULT PostXtFdtMessage(DWORD threadId, const VARIANT& vMessageId, const VARIANT& vData) {
    VARIANT vTempMsg;
    VariantInit(&vTempMsg);
    HRESULT hr = VariantChangeType(&vTempMsg, &vMessageId, 0, VT_UI4);
    if (FAILED(hr)) return hr;
    if (!XT_ASSERT(VT_UI4 == ((&vTempMsg)->vt))) {
        VariantClear(&vTempMsg);
        return E_FAIL;
    }
    auto* psData = static_cast<XtFdtMessageBlock*>(CoTaskMemAlloc(sizeof(XtFdtMessageBlock)));
    if (!XT_ASSERT(0 != psData)) return E_OUTOFMEMORY;
    psData->dwMessageId = vTempMsg.ulVal;
    // The block is raw memory, and VariantCopy first clears its destination, so vData must be a
    // valid empty VARIANT before the copy.
    VariantInit(&psData->vData);
    hr = VariantCopy(&psData->vData, &vData);
    if (FAILED(hr)) {
        CoTaskMemFree(psData);
        return hr;
    }
    if (!PostThreadMessage(threadId, WM_XTFDT_MSG, 0, reinterpret_cast<LPARAM>(psData))) {
        FreeXtFdtMessageBlock(psData);
        return E_FAIL;
    }
    return S_OK;
}

void FreeXtFdtMessageBlock(XtFdtMessageBlock* block) {
    if (!block) return;
    VariantClear(&block->vData);
    CoTaskMemFree(block);
}

void DiscardQueuedXtFdtMessages() {
    RunQueuedXtFdtMessages([](DWORD, const VARIANT&) {});
}
}  // namespace xt::dtm
