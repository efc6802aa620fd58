// The toolkit's parameter interfaces of every DTM and channel: the handler itself, single
// attributes, validation, and the exchange of user-changed values. Dual interfaces whose methods
// keep their slot order after the seven of IUnknown and IDispatch.
#pragma once

#include "platform/dispatch.h"
#include "platform/guid.h"
#include "platform/variant.h"

// Declares four abstract COM interfaces through which code outside a handler reaches its
// parameters without knowing the implementing class. A caller obtains each one separately through
// QueryInterface with its iid, then names a parameter by a VARIANT id in most calls. Results come
// back through the trailing pointers, while the HRESULT carries the call's status. No state is
// kept here, so storage, locking and the order of calls belong to the implementing class.
struct IxtFdtParameterHandler4 : IDispatch {
    // Templates can write I::iid for whichever interface they are given, as OwnPart in the
    // persistence part does with QueryInterface.
    static constexpr IID iid = MakeGuid("DB1358ED-5FAF-4F19-8373-65D28CC8B9B4");
    // Takes the first slot after the inherited seven, index 7 counted from 0. A method inserted
    // above it would shift all later ones and break callers already built.
    virtual HRESULT ReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT WriteDeviceParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT GetParameterInfo(VARIANT vParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvtDataType,
                                     VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefValue,
                                     VARIANT* pvStatus) = 0;
    virtual HRESULT OnDevParResponse(VARIANT_BOOL vbSuccess, VARIANT vParID, VARIANT vValue, BSTR bsError) = 0;
    virtual HRESULT GetParamAddress(VARIANT vParID, VARIANT* pvAddress) = 0;
    virtual HRESULT PutParameterInfo(VARIANT vParID, VARIANT* pvValue, VARIANT* pvStatus) = 0;
    virtual HRESULT GetParameterValue(VARIANT vParID, VARIANT* pvValue) = 0;
    virtual HRESULT SetParameterValue(VARIANT vParID, VARIANT vValue) = 0;
    virtual HRESULT PutParameterAddress(VARIANT vParID, VARIANT vAddress) = 0;
    virtual HRESULT GetParameterMode(VARIANT vParID, VARIANT* pvMode) = 0;
    virtual HRESULT InitNewParameterHandler(VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT LoadParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SaveParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT UploadDeviceParameter(BSTR bsParamPath, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT DownloadDeviceParameter(BSTR bsParamPath, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT CancelRequestDeviceParameter(VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT BlockingReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT BlockingWriteDeviceParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, so
    // lifetime stays with Release, and the destructor takes no slot in the method table.
    ~IxtFdtParameterHandler4() = default;
};

struct IxtFdtParameterInfo : IDispatch {
    static constexpr IID iid = MakeGuid("CE6184E6-3487-4976-8772-6CA65AEC8AE7");
    virtual HRESULT GetParameterCount(VARIANT* pvCount) = 0;
    virtual HRESULT GetParameterIdByIndex(VARIANT vIndex, VARIANT* pvParID) = 0;
    // An attribute given as a number is one of the attribute ids (ParAttributeMask); given as a
    // text it names a private property.
    virtual HRESULT GetParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT* pvAttrValue) = 0;
    // With eMaskStatus the status word is replaced whole, so a caller changing one bit reads it
    // first. Clearing PS_USERCHANGED turns 0x171 into 0x71, which is PS_DEFAULT again.
    virtual HRESULT PutParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT vAttrValue) = 0;

protected:
    ~IxtFdtParameterInfo() = default;
};

struct IxtFdtParameterValidation : IDispatch {
    static constexpr IID iid = MakeGuid("FB98A7A0-9CCD-11D8-918F-00105AD83182");
    virtual HRESULT ValidateValue(VARIANT vParID, VARIANT vValue, LONG* plResult) = 0;
    virtual HRESULT SetValidateParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IxtFdtParameterValidation() = default;
};

struct IxtFdtParametersImportExport : IDispatch {
    static constexpr IID iid = MakeGuid("41A61DEC-F2B4-4C75-95E9-01D277E7C9FB");
    // Put and Get are seen from the XML text: this one hands a text out, and the next takes one
    // in.
    virtual HRESULT PutTransientParametersToXml(BSTR* pbsXml) = 0;
    virtual HRESULT GetTransientParametersFromXml(BSTR bsXml) = 0;

protected:
    ~IxtFdtParametersImportExport() = default;
};

// References, not copies: each name is the same object as the interface's iid, so the two
// spellings cannot drift apart.
inline constexpr const IID& IID_IxtFdtParameterHandler4 = IxtFdtParameterHandler4::iid;
inline constexpr const IID& IID_IxtFdtParameterInfo = IxtFdtParameterInfo::iid;
inline constexpr const IID& IID_IxtFdtParameterValidation = IxtFdtParameterValidation::iid;
inline constexpr const IID& IID_IxtFdtParametersImportExport = IxtFdtParametersImportExport::iid;

// The toolkit type library the dual halves belong to.
inline constexpr GUID LIBID_XTFDTTEMPLATE4Lib = MakeGuid("CE6184EC-3487-4976-8772-6CA65AEC8AE7");
