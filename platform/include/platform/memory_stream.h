// A growable stream over bytes in memory. Besides its bytes it can hold references to objects
// (what marshalling an interface into it leaves there); it releases them when it goes.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/stream.h"

using HGLOBAL = void*;

// Only the "new memory" form: hGlobal must be nullptr (the stream owns its memory; the flag is
// accepted and has no further meaning here).
XT_EXPORT HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, LPSTREAM* stream);

namespace xt {
class XT_EXPORT MemoryStream final : public IStream {
public:
    // A new empty stream with one reference.
    static MemoryStream* Create();
    // The memory stream behind an IStream, or nullptr when it is another kind of stream.
    static MemoryStream* From(IStream* stream);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD commitFlags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT Stat(STATSTG* statstg, DWORD statFlag) override;
    HRESULT Clone(IStream** clone) override;

    // A copy of every byte, whatever the position.
    std::vector<BYTE> Content() const;

    // Takes over one reference to obj; released with the stream or by ReleaseHeldReference.
    void HoldReference(IUnknown* obj);
    // A new reference to obj when this stream holds one (so it cannot go meanwhile), else nullptr.
    IUnknown* AddRefHeld(IUnknown* obj) const;
    // Releases one held reference to obj; false when none is held.
    bool ReleaseHeldReference(IUnknown* obj);

private:
    MemoryStream() = default;
    ~MemoryStream();

    std::atomic<ULONG> refs_{1};
    mutable std::mutex mutex_;
    std::vector<BYTE> bytes_;
    std::size_t position_ = 0;
    std::vector<IUnknown*> held_;
};
}  // namespace xt
