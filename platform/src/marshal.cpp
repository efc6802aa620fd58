// Marshalling: the same pointer, handed over through a memory stream that holds a reference.
//
// Marshal data is a fixed record: 4 bytes "XTMI", the IID (16 bytes as laid out in memory) and
// the interface pointer (8 bytes). The pointer is only trusted when the stream itself holds a
// reference to it, so bytes written into a stream by anyone else never become a call target.
#include <cstring>

#include "platform/apartment.h"
#include "platform/memory_stream.h"

namespace {
constexpr BYTE kMagic[4] = {'X', 'T', 'M', 'I'};

constexpr ULONG kRecordSize = 4 + 16 + 8;

HRESULT WriteRecord(IStream* stream, REFIID riid, IUnknown* itf) {
    BYTE bytes[kRecordSize];
    std::memcpy(bytes, kMagic, 4);
    std::memcpy(bytes + 4, &riid, 16);
    const auto pointer = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(itf));
    std::memcpy(bytes + 20, &pointer, 8);
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, kRecordSize, &written);
    return FAILED(hr) ? hr : (written == kRecordSize ? S_OK : STG_E_MEDIUMFULL);
}

// Reads a record and returns a new reference to the object it names, which the stream holds.
HRESULT ReadRecord(IStream* stream, IUnknown** obj) {
    *obj = nullptr;
    xt::MemoryStream* memory = xt::MemoryStream::From(stream);
    if (!memory) return E_INVALIDARG;
    BYTE bytes[kRecordSize];
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, kRecordSize, &read);
    if (FAILED(hr)) return hr;
    if (read != kRecordSize) return STG_E_READFAULT;
    if (std::memcmp(bytes, kMagic, 4) != 0) return E_INVALIDARG;
    std::uint64_t pointer;
    std::memcpy(&pointer, bytes + 20, 8);
    *obj = memory->AddRefHeld(reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(pointer)));
    return *obj ? S_OK : CO_E_OBJNOTCONNECTED;
}
}  // namespace

HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* obj, DWORD, LPVOID, DWORD) {
    if (!stream || !obj) return E_INVALIDARG;
    xt::MemoryStream* memory = xt::MemoryStream::From(stream);
    if (!memory) return E_INVALIDARG;
    IUnknown* itf = nullptr;
    HRESULT hr = obj->QueryInterface(riid, reinterpret_cast<void**>(&itf));
    if (FAILED(hr)) return hr;
    hr = WriteRecord(stream, riid, itf);
    if (FAILED(hr)) {
        itf->Release();
        return hr;
    }
    memory->HoldReference(itf);
    return S_OK;
}

HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!stream) return E_INVALIDARG;
    IUnknown* obj = nullptr;
    HRESULT hr = ReadRecord(stream, &obj);
    if (FAILED(hr)) return hr;
    hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
}

HRESULT CoReleaseMarshalData(IStream* stream) {
    if (!stream) return E_INVALIDARG;
    IUnknown* obj = nullptr;
    const HRESULT hr = ReadRecord(stream, &obj);
    if (FAILED(hr)) return hr;
    xt::MemoryStream::From(stream)->ReleaseHeldReference(obj);
    obj->Release();
    return S_OK;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, LPUNKNOWN obj, LPSTREAM* stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    IStream* fresh = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &fresh);
    if (FAILED(hr)) return hr;
    hr = CoMarshalInterface(fresh, riid, obj, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL);
    if (FAILED(hr)) {
        fresh->Release();
        return hr;
    }
    fresh->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    *stream = fresh;
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM stream, REFIID riid, LPVOID* ppv) {
    if (!stream) return E_INVALIDARG;
    const HRESULT hr = CoUnmarshalInterface(stream, riid, ppv);
    stream->Release();
    return hr;
}
