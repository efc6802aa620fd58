// The external documents of a DTM (IxtFdtExtDocument), a part of the DTM base: manuals, web pages,
// programs, device bitmaps and icons the DTM class lists for its device types, handed to the
// frame as fragments inside the DTM's information document. The DTM class fills the list when it
// is built; no DTM of this system lists any, so there every answer is null.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/dispatch.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_tracelog.h"

// One external document: kinds 1-3 documents, 4 a device bitmap, 5 a device icon.
struct SxtFDT_ExtDocument {
    CComBSTR m_bsLabel;
    CComBSTR m_bsHelp;
    int m_nClassification = 0;  // 1 help, 2 technical documentation, 3 ordering information, 4 miscellaneous
    int m_nLanguageId = 0;
    int m_nKind = 0;
    CComBSTR m_bsPath;        // file, URL or program; a relative one lies beside the library
    int m_nGraphicState = 0;  // bitmaps and icons: 1 device, 2 diagnosis, 3 OEM
    CComBSTR m_bsParameters;  // command line of a program
    CComBSTR m_bsDevTypeId;   // empty: every device type
};

namespace xt::dtm {
inline constexpr int kExtDocumentFile = 1;
inline constexpr int kExtDocumentUrl = 2;
inline constexpr int kExtDocumentExe = 3;
inline constexpr int kExtDeviceBitmap = 4;
inline constexpr int kExtDeviceIcon = 5;

// The documentClassification text of an FDT document classification; empty for unknown ones.
const char16_t* DocumentClassificationText(int nClassification);
// The folder of the library this code is linked into, with its closing "/".
std::u16string ExtDocumentModuleFolder();
// The path an entry's fragment names: a URL (any scheme: "https:", "mailto:", ...) and an
// absolute path ("/...", or with a drive) as given, a relative one below the module folder ("\" read as "/"); when nothing exists there,
// the module folder followed by the path's file name. A URL is never replaced.
std::u16string ResolveDocumentPath(std::u16string_view path, const std::u16string& moduleFolder);
// The fragments of the entries of kinds firstKind..lastKind that belong to the device type, in
// list order; empty when none does. Entries that cannot be written are left out (and logged).
std::u16string ExtDocumentFragments(const std::vector<SxtFDT_ExtDocument>& entries, std::u16string_view devTypeId,
                                    int firstKind, int lastKind, const std::u16string& moduleFolder);
}  // namespace xt::dtm

template <class T>
class CxtFDT_ExtDocumentMgr : public xt::DispatchImpl<IxtFdtExtDocument> {
public:
    HRESULT GetDtmDocuments(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        return Fragments(pbsResult, bsDeviceTypeId, xt::dtm::kExtDocumentFile, xt::dtm::kExtDocumentExe);
    }
    HRESULT GetDeviceBitmaps(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        return Fragments(pbsResult, bsDeviceTypeId, xt::dtm::kExtDeviceBitmap, xt::dtm::kExtDeviceBitmap);
    }
    HRESULT GetDeviceIcons(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        return Fragments(pbsResult, bsDeviceTypeId, xt::dtm::kExtDeviceIcon, xt::dtm::kExtDeviceIcon);
    }

    // The path a fragment names for the entry's path (a new text).
    BSTR ResolveDocumentPath(BSTR bsPath) {
        const std::u16string resolved = xt::dtm::ResolveDocumentPath(
            std::u16string_view(bsPath ? bsPath : u"", SysStringLen(bsPath)), xt::dtm::ExtDocumentModuleFolder());
        return SysAllocStringLen(resolved.data(), static_cast<UINT>(resolved.size()));
    }

protected:
    CxtFDT_ExtDocumentMgr() = default;
    ~CxtFDT_ExtDocumentMgr() = default;

    std::vector<SxtFDT_ExtDocument> m_Documents;

private:
    // Null when no entry of the kinds matches the device type (an entry without one matches all).
    HRESULT Fragments(BSTR* pbsResult, BSTR bsDeviceTypeId, int firstKind, int lastKind) {
        if (!XT_ASSERT(0 != pbsResult)) return E_POINTER;
        *pbsResult = nullptr;
        if (m_Documents.empty()) return S_OK;
        const std::u16string list = xt::dtm::ExtDocumentFragments(
            m_Documents, std::u16string_view(bsDeviceTypeId ? bsDeviceTypeId : u"", SysStringLen(bsDeviceTypeId)),
            firstKind, lastKind, xt::dtm::ExtDocumentModuleFolder());
        if (!list.empty()) *pbsResult = SysAllocStringLen(list.data(), static_cast<UINT>(list.size()));
        return S_OK;
    }
};
