// Objects that save themselves into a stream, and OLE stream persistence by class id: the class
// id (16 bytes, GUID layout) followed by the object's own data. No object is written as the nil
// class id.
#pragma once

#include "platform/stream.h"

struct IPersist : IUnknown {
    static constexpr IID iid = MakeGuid("0000010C-0000-0000-C000-000000000046");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    static constexpr IID iid = MakeGuid("00000109-0000-0000-C000-000000000046");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

protected:
    ~IPersistStream() = default;
};
inline constexpr const IID& IID_IPersistStream = IPersistStream::iid;
using LPPERSISTSTREAM = IPersistStream*;

// The same first slots as IPersistStream, plus InitNew.
struct IPersistStreamInit : IPersist {
    static constexpr IID iid = MakeGuid("7FD52380-4E07-101B-AE2D-08002B2EC713");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistStreamInit() = default;
};
inline constexpr const IID& IID_IPersistStreamInit = IPersistStreamInit::iid;

// Named values of an object's saved state, as the frame's property-bag persistence offers them.
struct IErrorLog;
struct tagVARIANT;
struct IPropertyBag : IUnknown {
    static constexpr IID iid = MakeGuid("55272A00-42CB-11CE-8135-00AA004BB851");
    // *value's type on entry asks for that type (VT_EMPTY: the stored one).
    virtual HRESULT Read(LPCOLESTR name, tagVARIANT* value, IErrorLog* errorLog) = 0;
    virtual HRESULT Write(LPCOLESTR name, tagVARIANT* value) = 0;

protected:
    ~IPropertyBag() = default;
};
inline constexpr const IID& IID_IPropertyBag = IPropertyBag::iid;

struct IPersistPropertyBag : IPersist {
    static constexpr IID iid = MakeGuid("37D84F60-42CB-11CE-8135-00AA004BB851");
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) = 0;
    virtual HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) = 0;

protected:
    ~IPersistPropertyBag() = default;
};
inline constexpr const IID& IID_IPersistPropertyBag = IPersistPropertyBag::iid;

// 16 bytes; a short read is STG_E_READFAULT.
XT_EXPORT HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
XT_EXPORT HRESULT ReadClassStm(IStream* stream, CLSID* clsid);

// A null object writes the nil class id and succeeds. Otherwise the object's class id, then Save.
XT_EXPORT HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
// Reads the class id. The nil class id gives REGDB_E_CLASSNOTREG (no object) with the stream
// after the 16 bytes. Creating objects by class id is not offered by this layer: any other class
// gives REGDB_E_CLASSNOTREG too, with the stream after the class id, so callers decide from the id
// which they accept (stored data is outside input and must not choose what code runs).
XT_EXPORT HRESULT OleLoadFromStream(IStream* stream, REFIID iid, void** object);
