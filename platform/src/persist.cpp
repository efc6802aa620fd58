/*
 * Stores an object in a stream as its class id followed by its own data, and reads the id back.
 * Saving and loading both go through the class id helpers, which keeps the layout the same on both
 * sides.
 */
#include "platform/persist.h"

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
    if (!stream) return E_INVALIDARG;
    ULONG written = 0;
    const HRESULT hr = stream->Write(&clsid, sizeof(CLSID), &written);
    if (FAILED(hr)) return hr;
    // A stream may succeed and yet take fewer bytes, so the count is checked as well.
    return written == sizeof(CLSID) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
    if (!stream || !clsid) return E_INVALIDARG;
    // Read into a local, so the caller's id is untouched by a short or failed read.
    CLSID id{};
    ULONG read = 0;
    const HRESULT hr = stream->Read(&id, sizeof(CLSID), &read);
    if (FAILED(hr)) return hr;
    if (read != sizeof(CLSID)) return STG_E_READFAULT;
    *clsid = id;
    return S_OK;
}

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream) {
    if (!stream) return E_INVALIDARG;
    // No object is stored as an all-zero id with no data after it.
    if (!object) return WriteClassStm(stream, GUID{});
    CLSID clsid{};
    if (const HRESULT hr = object->GetClassID(&clsid); FAILED(hr)) return hr;
    if (const HRESULT hr = WriteClassStm(stream, clsid); FAILED(hr)) return hr;
    return object->Save(stream, TRUE);
}

HRESULT OleLoadFromStream(IStream* stream, REFIID, void** object) {
    if (!stream || !object) return E_INVALIDARG;
    *object = nullptr;
    CLSID clsid{};
    if (const HRESULT hr = ReadClassStm(stream, &clsid); FAILED(hr)) return hr;
    return REGDB_E_CLASSNOTREG;
}
