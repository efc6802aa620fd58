// The external documents of a DTM (IxtFdtExtDocument), a part of the DTM base: manuals, bitmaps
// and icons the DTM class lists for its device types, handed to the frame inside the DTM's
// information document. No DTM of this system lists any, so the list stays empty.
#pragma once

#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/dispatch.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_partnotinbuild.h"

// One external document: kinds 1-3 documents, 4 a device bitmap, 5 a device icon.
struct SxtFDT_ExtDocument {
    CComBSTR m_bsLabel;
    CComBSTR m_bsHelp;
    CComBSTR m_bsClassification;
    CComBSTR m_bsLanguageId;
    int m_nKind = 0;
    CComBSTR m_bsPath;
    int m_nGraphicState = 0;  // bitmaps and icons: 1 device, 2 diagnosis, 3 OEM
    CComBSTR m_bsParameters;  // command line of a program
    CComBSTR m_bsDevTypeId;   // empty: every device type
};

template <class T>
class CxtFDT_ExtDocumentMgr : public xt::DispatchImpl<IxtFdtExtDocument> {
public:
    HRESULT GetDtmDocuments(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        return Fragments("GetDtmDocuments", pbsResult, bsDeviceTypeId, 1, 3);
    }
    HRESULT GetDeviceBitmaps(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        return Fragments("GetDeviceBitmaps", pbsResult, bsDeviceTypeId, 4, 4);
    }
    HRESULT GetDeviceIcons(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        return Fragments("GetDeviceIcons", pbsResult, bsDeviceTypeId, 5, 5);
    }

protected:
    CxtFDT_ExtDocumentMgr() = default;
    ~CxtFDT_ExtDocumentMgr() = default;

    std::vector<SxtFDT_ExtDocument> m_Documents;

private:
    // Null when no entry of the kinds matches the device type (an empty id matches every one).
    HRESULT Fragments(const char* operation, BSTR* pbsResult, BSTR bsDeviceTypeId, int firstKind, int lastKind) {
        if (!XT_ASSERT(0 != pbsResult)) return E_POINTER;
        *pbsResult = nullptr;
        const std::u16string_view wanted(bsDeviceTypeId ? bsDeviceTypeId : u"", SysStringLen(bsDeviceTypeId));
        for (const SxtFDT_ExtDocument& entry : m_Documents) {
            if (entry.m_nKind < firstKind || entry.m_nKind > lastKind) continue;
            if (entry.m_bsDevTypeId.Length() != 0 && entry.m_bsDevTypeId.View() != wanted) continue;
            std::string where = std::string("CxtFDT_ExtDocumentMgr::") + operation;
            return xt::dtm::PartNotInBuild(where.c_str(), "the document fragments");
        }
        return S_OK;
    }
};
