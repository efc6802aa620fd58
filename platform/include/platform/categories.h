// Component categories, kept as registry keys:
//   HKCR\Component Categories\{catid}            values named by locale in hex ("409") = description
//   HKCR\CLSID\{clsid}\Implemented Categories\{catid}
//   HKCR\CLSID\{clsid}\Required Categories\{catid}
// The manager class (CLSID_StdComponentCategoriesMgr) is served by the platform itself, so a
// fresh registry can create it. Unregistering a class's last category removes the then empty
// "Implemented Categories" / "Required Categories" key too.
#pragma once

#include "platform/bstr.h"
#include "platform/unknown.h"

using CATID = GUID;
using REFCATID = const GUID&;

struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};

inline constexpr HRESULT CAT_E_CATIDNOEXIST = MakeHResult(0x80040160u);
inline constexpr HRESULT CAT_E_NODESCRIPTION = MakeHResult(0x80040161u);

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = MakeGuid("0002E005-0000-0000-C000-000000000046");

struct IEnumCATEGORYINFO;
struct IEnumGUID;
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;

struct ICatRegister : IUnknown {
    static constexpr IID iid = MakeGuid("0002E012-0000-0000-C000-000000000046");
    virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO infos[]) = 0;
    virtual HRESULT UnRegisterCategories(ULONG count, CATID catids[]) = 0;
    virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID catids[]) = 0;
    virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID catids[]) = 0;
    virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID catids[]) = 0;
    virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID catids[]) = 0;

protected:
    ~ICatRegister() = default;
};

// The look-ups the system makes: a category's description and a class's membership. Listing
// by enumerator is not offered (E_NOTIMPL).
struct ICatInformation : IUnknown {
    static constexpr IID iid = MakeGuid("0002E013-0000-0000-C000-000000000046");
    virtual HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** result) = 0;
    // The description for the locale, else the category's first one; CoTaskMem text.
    virtual HRESULT GetCategoryDesc(REFCATID catid, LCID lcid, LPOLESTR* description) = 0;
    virtual HRESULT EnumClassesOfCategories(ULONG implCount, const CATID impl[], ULONG reqCount,
                                            const CATID req[], IEnumCLSID** result) = 0;
    // S_OK when the class implements every category of impl and requires none outside req.
    virtual HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implCount, const CATID impl[], ULONG reqCount,
                                        const CATID req[]) = 0;
    virtual HRESULT EnumImplCategoriesOfClass(REFCLSID clsid, IEnumCATID** result) = 0;
    virtual HRESULT EnumReqCategoriesOfClass(REFCLSID clsid, IEnumCATID** result) = 0;

protected:
    ~ICatInformation() = default;
};

inline constexpr const IID& IID_ICatRegister = ICatRegister::iid;
inline constexpr const IID& IID_ICatInformation = ICatInformation::iid;

namespace xt {
// Creates the platform's component categories manager (the process-local class behind
// CLSID_StdComponentCategoriesMgr).
XT_EXPORT HRESULT CreateComponentCategoriesManager(IUnknown* outer, REFIID riid, void** object);
}  // namespace xt
