// The byte stream interfaces, in Windows' method order.
#pragma once

#include "platform/clock.h"
#include "platform/unknown.h"

// Declares the byte stream contract as pure interfaces: ISequentialStream transfers bytes, and
// IStream extends it with positioning, sizing, copying, commit and locking. Offsets and sizes
// travel by value in one-member 64-bit structs, signed for a relative move and unsigned for
// positions and lengths.
struct LARGE_INTEGER {
    LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
    ULONGLONG QuadPart;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STGC_DEFAULT = 0;

struct STATSTG {
    LPOLESTR pwcsName;  // nullptr: streams here have no name
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct ISequentialStream : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
    // Calls go through vtable slots in declaration order, so inserting or moving a method here
    // also shifts every IStream slot after it.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    // Protected and non-virtual: deleting through an interface pointer does not compile, so
    // lifetime stays with Release, and no destructor slot enters the vtable.
    ~ISequentialStream() = default;
};
// Bound to the struct's own iid, so both spellings name one value.
inline constexpr const IID& IID_ISequentialStream = ISequentialStream::iid;

struct IStream : ISequentialStream {
    static constexpr IID iid = MakeGuid("0000000C-0000-0000-C000-000000000046");
    // The signed move counts from origin: -4 with STREAM_SEEK_END lands four bytes before the end.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD commitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD statFlag) = 0;
    virtual HRESULT Clone(IStream** clone) = 0;

protected:
    ~IStream() = default;
};
inline constexpr const IID& IID_IStream = IStream::iid;
using LPSTREAM = IStream*;
