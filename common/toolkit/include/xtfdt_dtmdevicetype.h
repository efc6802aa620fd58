// The DTM base's device type and channels: the check of a requested device type against the
// DTM's own information document, the set-up of the device type (its parameters, the dialog
// copies of the parameter lists, the channels) and its undoing, and the channels' indices.
// Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <functional>
#include <string>

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// Visits the DTM's channels that answer IxtFdtBaseChannel, in collection order (index from 1);
// a DTM without channels visits none. A missing item ends the walk; visit returns false to end it.
inline void VisitBaseChannels(IUnknown* pControlling, const std::function<bool(LONG, IxtFdtBaseChannel*)>& visit) {
    // The result of QueryInterface is judged by the pointer, which stays null if the interface is
    // missing. pControlling itself is not checked and must not be null.
    CComPtr<IDtmChannel> spDtmChannel;
    pControlling->QueryInterface(IID_IDtmChannel, reinterpret_cast<void**>(&spDtmChannel));
    CComPtr<IUnknown> spUnk;
    if (!spDtmChannel || FAILED(spDtmChannel->GetChannels(&spUnk)) || !spUnk) return;
    CComPtr<IChannelCollection> spChannels;
    spUnk->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&spChannels));
    LONG lCount = 0;
    if (!spChannels || FAILED(spChannels->get_Count(&lCount))) return;
    for (LONG i = 1; i <= lCount; ++i) {
        CComVariant vIndex(static_cast<int>(i));
        CComPtr<IUnknown> spItem;
        if (FAILED(spChannels->Item(&vIndex, &spItem)) || !spItem) return;
        CComPtr<IxtFdtBaseChannel> spChannel;
        spItem->QueryInterface(IID_IxtFdtBaseChannel, reinterpret_cast<void**>(&spChannel));
        // A channel without IxtFdtBaseChannel is passed over but keeps its place in the count.
        // With three channels of which the second lacks the interface, visit is called with 1 and
        // 3.
        if (spChannel && !visit(i, spChannel)) return;
    }
}

// The VersionInformation names of the device types an information document lists.
inline std::vector<std::u16string> ListedDeviceTypeNames(IXMLDOMDocument* pInfoDoc) {
    std::vector<std::u16string> names;
    CComPtr<IXMLDOMNodeList> spTypes;
    if (FAILED(pInfoDoc->selectNodes(CComBSTR(u"//fdt:DtmDeviceType"), &spTypes)) || !spTypes) return names;
    for (CComPtr<IXMLDOMNode> spType; spTypes->nextNode(&spType) == S_OK && spType; spType.Release()) {
        CComBSTR bsName;
        // A device type whose name cannot be read is left out of the list. The null test below is
        // needed because a u16string must not be built from a null pointer, and a CComBSTR can
        // hold one.
        if (GetXMLValue(&bsName, spType, CComBSTR(u"./fdt:VersionInformation/@name")) == S_OK)
            names.emplace_back(bsName.m_str ? bsName.m_str : u"", bsName.Length());
    }
    return names;
}
}  // namespace xt::dtm

// Accepts the init document if the name of its device type also occurs in the DTM's own
// information document. On the way it stores the XML of the requested type in m_bsDeviceType,
// which InitializeDeviceType decodes later, so this check has to come first.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
bool CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CheckDeviceType(IXMLDOMDocument* pInitDoc) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CheckDeviceType()");
    if (!XT_ASSERT(pInitDoc)) return false;
    CComPtr<IXMLDOMNode> spDevNode;
    if (FAILED(pInitDoc->selectSingleNode(CComBSTR(u"FDT/fdt:DtmDeviceType"), &spDevNode)) || !spDevNode) {
        LogAssertion(__FILE__, __LINE__, "spDevNode");
        return false;
    }
    CComBSTR bsDeviceType;
    if (FAILED(spDevNode->get_xml(&bsDeviceType))) return false;
    // The member is set before the name is compared, so it holds the requested type even when the
    // check goes on to return false.
    m_bsDeviceType = bsDeviceType;
    if (!XT_ASSERT(m_bsDeviceType.Length() > 0)) return false;
    CComBSTR bsName;
    if (FAILED(GetXMLValue(&bsName, spDevNode, CComBSTR(u"./fdt:VersionInformation/@name")))) return false;

    CComBSTR bsInformation;
    HRESULT hr = this->GetInformation(&bsInformation);
    if (FAILED(hr) || !bsInformation) return false;
    CComPtr<IXMLDOMDocument2> spInfoDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    hr = this->LoadXMLDocument(bsInformation, &spInfoDoc, &vbLoaded);
    // The load reports its outcome twice: the call can succeed while vbLoaded says that no
    // document was loaded, so both are tested.
    if (FAILED(hr) || !vbLoaded || !XT_ASSERT(spInfoDoc)) return false;
    // The requested name is compared as text, never put into a query: a name holding a quote
    // cannot change what is selected.
    const std::u16string requested(bsName.m_str ? bsName.m_str : u"", bsName.Length());
    // The comparison is exact, including case and blanks: a requested "Dev A" does not match a
    // listed "dev a".
    for (const std::u16string& listed : xt::dtm::ListedDeviceTypeNames(spInfoDoc))
        if (listed == requested) return true;
    LogAssertion(__FILE__, __LINE__, "spInfoDevNode");
    return false;
}

// The order matters: the parameters are exchanged first, then the dialog lists are set up over the
// lists that exist, then the channels are created, and OnDeviceTypeInitialized runs last, when all
// of this is in place. UnInitializeDeviceType undoes the channels.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InitializeDeviceType(bool bExisting) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::InitializeDeviceType()");
    if (!XT_ASSERT(m_bsDeviceType.Length() > 0)) return E_UNEXPECTED;
    m_dwDeviceType = this->DecodeDeviceTypeString(m_bsDeviceType);
    if (!bExisting && m_dwDeviceType != 0) {
        // The device type brings parameters of its own in place of those defined at construction.
        CParamCollection collection;
        LONG lCount = 0;
        HRESULT hr = Self()->DefineParameters(&collection, &lCount, m_dwDeviceType);
        // The old parameters are removed only once the new definitions are at hand. If
        // DefineParameters fails or defines nothing, the DTM keeps the collection it has and the
        // set-up continues.
        if (SUCCEEDED(hr) && lCount > 0) {
            LONG lHeld = 0;
            if (SUCCEEDED(this->ParCollCount(&lHeld)) && lHeld > 0) this->RemoveAllParams();
            hr = this->ExtendParamCollection(&collection);
            if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
            // The exchanged parameters came in after the language was set, so the translation part
            // is told the current language again. A failure is asserted but does not stop the
            // set-up.
            if (CComPtr<IxtFdtTranslationEvent> spTranslation = OwnPart<IxtFdtTranslationEvent>())
                XT_ASSERT(SUCCEEDED(spTranslation->OnLanguageChanged(static_cast<DWORD>(m_CurLanguageId.load()))));
        }
    }
    if (CComPtr<ParameterListInterface> spLists = OwnPart<ParameterListInterface>()) {
        const CComVariant vWorkingCopy(u"WORKING_COPY");
        VARIANT_BOOL vbExists = VARIANT_FALSE, vbSuccess = VARIANT_FALSE;
        // A WORKING_COPY list from an earlier set-up goes before the ids are collected, and the
        // new one is added after that. Otherwise it would be among the ids and be given a dialog
        // copy of its own.
        if (SUCCEEDED(spLists->ListExists(vWorkingCopy, &vbExists, &vbSuccess)) && vbExists)
            spLists->RemoveList(vWorkingCopy, &vbSuccess);
        CComVariant vListIds;
        HRESULT hr = spLists->GetListIDs(CComVariant(), &vListIds, &vbSuccess);
        if (FAILED(hr)) return hr;
        // These bounds describe an empty range. If GetListIDs delivers no array, they stay as they
        // are, and both the adding of the working copy and the loop are skipped.
        LONG lLower = 0, lUpper = -1;
        if ((vListIds.vt & VT_ARRAY) && vListIds.parray) {
            SafeArrayGetLBound(vListIds.parray, 1, &lLower);
            SafeArrayGetUBound(vListIds.parray, 1, &lUpper);
        }
        if (lUpper >= lLower) {
            hr = spLists->AddList(vWorkingCopy, CComVariant(), CComVariant(), CComVariant(), &vbSuccess);
            if (FAILED(hr)) return hr;
        }
        for (LONG i = lLower; i <= lUpper; ++i) {
            CComVariant vElement, vListId;
            hr = SafeArrayGetElement(vListIds.parray, &i, &vElement);
            // List ids may be of any type that converts to text. A numeric id 3 becomes "3" and
            // its dialog copy is named "3_DIALOG_COPY".
            if (SUCCEEDED(hr)) hr = VariantChangeType(&vListId, &vElement, 0, VT_BSTR);
            if (FAILED(hr)) return hr;
            CComBSTR bsDialogCopy(vListId.bstrVal);
            bsDialogCopy.Append(u"_DIALOG_COPY");
            this->InitAlternativeParamLists(vListId, vWorkingCopy, CComVariant(bsDialogCopy));
        }
    }
    const HRESULT hr = this->InitializeChannels();
    if (FAILED(hr)) {
        OnError("Could not initialize the channels: 0x%08X!", static_cast<unsigned>(hr));
        DropFrameInterfaces();
        return hr;
    }
    return this->OnDeviceTypeInitialized();
}

// The channels go first; if they cannot be released, the method returns the error and
// OnDeviceTypeUnInitialized is not called.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::UnInitializeDeviceType() {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::UnInitializeDeviceType()");
    const HRESULT hr = this->UnInitializeChannels();
    if (FAILED(hr)) return hr;
    return this->OnDeviceTypeUnInitialized();
}

// Runs one step of the channel container, given as a pointer to member, so that creating and
// releasing channels treat results alike. A DTM without a channel container has nothing to do and
// counts as success; a call that succeeds but reports VARIANT_FALSE is turned into E_UNEXPECTED.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ChannelStep(
    HRESULT (IxtFdtChannelContainer4::*step)(VARIANT_BOOL*)) {
    CComPtr<IxtFdtChannelContainer4> spChannels = OwnPart<IxtFdtChannelContainer4>();
    if (!spChannels) return S_OK;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    const HRESULT hr = (spChannels.p->*step)(&vbSuccess);
    if (FAILED(hr)) return hr;
    return vbSuccess ? S_OK : E_UNEXPECTED;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InitializeChannels() {
    return ChannelStep(&IxtFdtChannelContainer4::CreateChannels);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::UnInitializeChannels() {
    return ChannelStep(&IxtFdtChannelContainer4::ReleaseChannels);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
void CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SetChannelIndices() {
    // The collection counts from 1 and the channel index from 0, so the first channel gets 0. A
    // channel that VisitBaseChannels passes over leaves a gap: visits at 1 and 3 set the indices 0
    // and 2.
    xt::dtm::VisitBaseChannels(Self()->GetControllingUnknown(), [](LONG i, IxtFdtBaseChannel* pChannel) {
        pChannel->ChannelMessage(CComVariant(static_cast<int>(XTFDT_MSG_SET_CHANNEL_INDEX)),
                                 CComVariant(static_cast<int>(i - 1)));
        return true;
    });
}
