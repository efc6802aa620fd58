/*
 * Implements an IStream over a byte vector that grows as it is written, with one position shared
 * by reading and writing, plus a list of interface pointers the stream owns references to. One
 * mutex guards the bytes, the position and the list. The marshalling code writes a pointer with
 * Write, then gives its reference to HoldReference; on the reading side, AddRefHeld turns the
 * pointer back into a reference only if the list contains it. References still in the list when
 * the stream dies are released by the destructor.
 */
#include "platform/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/thread.h"

namespace xt {

MemoryStream* MemoryStream::Create() { return new (std::nothrow) MemoryStream; }

// Gives null for any IStream that is not a MemoryStream, which is how callers find out that a
// stream cannot hold references.
MemoryStream* MemoryStream::From(IStream* stream) { return dynamic_cast<MemoryStream*>(stream); }

MemoryStream::~MemoryStream() {
    // One Release for each entry: an object marshalled twice is listed twice and is owed two.
    for (IUnknown* obj : held_) obj->Release();
}

HRESULT MemoryStream::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // One pointer serves all three ids, so a caller asking for IUnknown again gets the same
    // address.
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG MemoryStream::AddRef() { return ++refs_; }

ULONG MemoryStream::Release() {
    // The count is copied first because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT MemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (!pv) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    // Seek or a shrinking SetSize can leave position_ past the end, where the subtraction would
    // wrap; such a read gets 0 bytes. With 10 bytes, position 8 and cb 5, n is 2 and the position
    // becomes 10.
    const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const std::size_t n = std::min<std::size_t>(cb, available);
    if (n) std::memcpy(pv, bytes_.data() + position_, n);
    position_ += n;
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);  // a short read is told by the count alone
    return S_OK;
}

HRESULT MemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    const std::size_t end = position_ + cb;  // position_ is kept far below SIZE_MAX by Seek
    try {
        // With 4 bytes, position 6 and cb 2, end is 8 and bytes 4 and 5 become zeros. A failed
        // resize leaves both content and position as they were.
        if (end > bytes_.size()) bytes_.resize(end);  // a gap left by seeking past the end reads as zeros
    } catch (const std::bad_alloc&) {
        return STG_E_MEDIUMFULL;
    }
    if (cb) std::memcpy(bytes_.data() + position_, pv, cb);
    position_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    std::lock_guard lock(mutex_);
    LONGLONG base;
    switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
        case STREAM_SEEK_END: base = static_cast<LONGLONG>(bytes_.size()); break;
        default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target;
    // With 10 bytes, STREAM_SEEK_END and -3 give 7; from position 2, STREAM_SEEK_CUR and -5 give
    // -3, which is refused without moving.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    if (static_cast<ULONGLONG>(target) > bytes_.max_size() / 2) return STG_E_SEEKERROR;
    position_ = static_cast<std::size_t>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
}

HRESULT MemoryStream::SetSize(ULARGE_INTEGER newSize) {
    std::lock_guard lock(mutex_);
    if (newSize.QuadPart > bytes_.max_size() / 2) return STG_E_MEDIUMFULL;
    try {
        // position_ stays put even when the stream shrinks below it; Read and Write both cope with
        // that.
        bytes_.resize(static_cast<std::size_t>(newSize.QuadPart));
    } catch (const std::bad_alloc&) {
        return STG_E_MEDIUMFULL;
    }
    return S_OK;
}

HRESULT MemoryStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) {
    if (!target) return STG_E_INVALIDPOINTER;
    std::vector<BYTE> chunk;
    {
        std::lock_guard lock(mutex_);
        const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        const std::size_t n = static_cast<std::size_t>(std::min<ULONGLONG>(cb.QuadPart, available));
        chunk.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + n));
        // The position moves before the target is written and is not moved back if that write
        // fails.
        position_ += n;
    }
    if (pcbRead) pcbRead->QuadPart = chunk.size();
    ULONG written = 0;
    // Written outside our lock: the target may be this very stream.
    const HRESULT hr = chunk.size() > 0xFFFFFFFFu ? STG_E_MEDIUMFULL
                                                  : target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written);
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
}

// Writes land in bytes_ at once, so nothing is pending for either call to finish or undo.
HRESULT MemoryStream::Commit(DWORD) { return S_OK; }
HRESULT MemoryStream::Revert() { return S_OK; }
HRESULT MemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT MemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT MemoryStream::Stat(STATSTG* statstg, DWORD) {
    if (!statstg) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    *statstg = STATSTG{};
    statstg->type = STGTY_STREAM;
    statstg->cbSize.QuadPart = bytes_.size();
    return S_OK;
}

HRESULT MemoryStream::Clone(IStream** clone) {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    MemoryStream* copy = Create();
    if (!copy) return E_OUTOFMEMORY;
    {
        std::lock_guard lock(mutex_);
        try {
            // The clone gets its own bytes and position, so later writes to one stream do not show
            // in the other.
            copy->bytes_ = bytes_;
        } catch (const std::bad_alloc&) {
            copy->Release();
            return E_OUTOFMEMORY;
        }
        copy->position_ = position_;
        // The clone carries the same marshalled references, each with a reference of its own.
        for (IUnknown* obj : held_) {
            obj->AddRef();
            copy->held_.push_back(obj);
        }
    }
    *clone = copy;
    return S_OK;
}

std::vector<BYTE> MemoryStream::Content() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void MemoryStream::HoldReference(IUnknown* obj) {
    // Takes over the caller's reference without an AddRef, so the caller must not release it
    // afterwards.
    std::lock_guard lock(mutex_);
    held_.push_back(obj);
}

IUnknown* MemoryStream::AddRefHeld(IUnknown* obj) const {
    std::lock_guard lock(mutex_);
    // The pointer is compared by address before it is used, so an unlisted one is never called.
    // AddRef stays under the lock, or another thread could drop the held reference between the
    // search and the call.
    if (std::find(held_.begin(), held_.end(), obj) == held_.end()) return nullptr;
    obj->AddRef();
    return obj;
}

bool MemoryStream::ReleaseHeldReference(IUnknown* obj) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(held_.begin(), held_.end(), obj);
        if (it == held_.end()) return false;
        // Removes a single entry; a pointer marshalled twice stays held once more.
        held_.erase(it);
    }
    obj->Release();  // outside the lock: the object may do anything as it goes
    return true;
}

}  // namespace xt

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL, LPSTREAM* stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    // Only a stream that makes its own memory is offered; a caller's memory handle is refused.
    if (hGlobal) return E_INVALIDARG;
    *stream = xt::MemoryStream::Create();
    return *stream ? S_OK : E_OUTOFMEMORY;
}
