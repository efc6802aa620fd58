// The DTM base's fixed texts (the toolkit messages' English texts, the names of the FDT document
// classifications) and the insertion of external documents into the DTM information document.
#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {

// An id outside the table gives nullptr, so the caller must test the result before using it as
// text.
const char* BaseDtmMessageText(DWORD dwId) {
    switch (dwId) {
        case 1009: return "UploadRequest failed, because DTM is not online!";
        case 1010: return "DownloadRequest failed, because DTM is not online!";
        case 1011: return "UnlockDataSet failed. Please clean up the database!";
        case 2001: return "An error occurred during IDtmParameter::SetParameters";
        case 2002: return "There are invalid parameters in the data set";
        case 2003: return "Error occured during lock of DTM data set";
        case 2004: return "Unable to unlock DTM data set";
        case 3001: return "There are active connections to the DTM.\nShall they be terminated now?";
        case 3002: return "DTM Warning";
        case 6001: return "DTM is forced to shutdown. There are ActiveX open. Discard all changes?";
        case 6002: return "Release DTM";
        default: return nullptr;
    }
}

// An unknown value gives an empty text, not null as in BaseDtmMessageText; DocumentFragment tests
// for the empty text to refuse such an entry.
const char16_t* DocumentClassificationText(int nClassification) {
    switch (nClassification) {
        case 1: return u"help";
        case 2: return u"technicalDocumentation";
        case 3: return u"orderingInformation";
        case 4: return u"miscellaneous";
        default: return u"";
    }
}

// For each device type with an fdt:DtmDocuments element, three fragment lists are fetched from
// pExtDocument and placed around that element. A fetch or insertion that fails does not end the
// loop or change the S_OK result; only a failed selection of the device types is returned.
HRESULT InsertExternalDocuments(IXMLDOMDocument* pDoc, IxtFdtExtDocument* pExtDocument) {
    if (!pDoc || !pExtDocument) return E_POINTER;
    CComPtr<IXMLDOMNodeList> spDeviceTypes;
    HRESULT hRes = pDoc->selectNodes(CComBSTR(u"//DtmInfo/DtmDeviceTypes/fdt:DtmDeviceType"), &spDeviceTypes);
    if (FAILED(hRes)) return hRes;
    if (!spDeviceTypes) return S_OK;
    const CComBSTR bsNamespace(u"x-schema:FDTDataTypesSchema.xml");
    // Releasing spType in the loop step hands nextNode an empty pointer each time, and it also
    // happens after a continue.
    for (CComPtr<IXMLDOMNode> spType; spDeviceTypes->nextNode(&spType) == S_OK && spType; spType.Release()) {
        CComBSTR bsTypeId;
        bool bHasId = false;
        GetOptXMLValue(&bsTypeId, &bHasId, spType, CComBSTR(u"@dtmDevTypeID"));
        if (!bHasId || !bsTypeId) bsTypeId = u"";
        CComPtr<IXMLDOMNode> spDocuments;
        // fdt:DtmDocuments is the anchor for all three lists, so a device type without it gets no
        // bitmaps or icons either.
        if (spType->selectSingleNode(CComBSTR(u"fdt:DtmDocuments"), &spDocuments) != S_OK || !spDocuments) continue;
        CComBSTR bsList[3];  // documents, bitmaps, icons
        XT_ASSERT(SUCCEEDED(pExtDocument->GetDtmDocuments(&bsList[0], bsTypeId)));
        XT_ASSERT(SUCCEEDED(pExtDocument->GetDeviceBitmaps(&bsList[1], bsTypeId)));
        XT_ASSERT(SUCCEEDED(pExtDocument->GetDeviceIcons(&bsList[2], bsTypeId)));
        CComPtr<IXMLDOMNode> spLast;
        if (bsList[0].Length() > 0)
            XT_ASSERT(SUCCEEDED(xml_AppendFragmentList(pDoc, spDocuments, bsList[0], bsNamespace, &spLast)));
        spLast.Release();
        // Icons go before the anchor and bitmaps after it, so the final order is icons, documents
        // element, bitmaps, whatever the order of these calls.
        if (bsList[2].Length() > 0)
            XT_ASSERT(SUCCEEDED(xml_InsertFragmentListBefore(pDoc, spDocuments, bsList[2], bsNamespace, &spLast)));
        spLast.Release();
        if (bsList[1].Length() > 0)
            XT_ASSERT(SUCCEEDED(xml_InsertFragmentListAfter(pDoc, spDocuments, bsList[1], bsNamespace, &spLast)));
    }
    return S_OK;
}

}  // namespace xt::dtm
