// The frame's events to a DTM (IFdtEvents), a part of the DTM base: changes made by others to
// the DTM's data set and to its children's, and the frame's data-set lock of another party.
// T is the DTM class built on CxtFDT_BaseDTMImpl, whose data-set lock these events move.
#pragma once

#include <mutex>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/dispatch.h"
#include "platform/msxml.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_tracelog.h"

template <class T>
class CxtFDT_FdtEventsImpl : public xt::DispatchImpl<IFdtEvents> {
public:
    // A child's parameters changed: nothing to do for the base (a DTM class may hide it).
    HRESULT OnChildParameterChanged(BSTR) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtEventsImpl::OnChildParameterChanged()");
        return S_FALSE;
    }

    // Takes the values and channels of another party's OnParameterChangedDocument.
    HRESULT OnParameterChanged(BSTR, BSTR bsParameterDocument) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtEventsImpl::OnParameterChanged()");
        T* pT = Owner();
        CComPtr<IXMLDOMDocument2> spDoc;
        VARIANT_BOOL vbLoaded = VARIANT_FALSE;
        if (!XT_ASSERT(bsParameterDocument)) return S_FALSE;
        const HRESULT hr = pT->LoadXMLDocument(bsParameterDocument, &spDoc, &vbLoaded);
        if (FAILED(hr)) return hr;
        if (vbLoaded != VARIANT_TRUE || !spDoc) return S_FALSE;
        CComPtr<IXMLDOMNode> spParameters;
        if (FAILED(spDoc->selectSingleNode(CComBSTR(u"OnParameterChangedDocument/PARAMETERS"), &spParameters)))
            return S_FALSE;
        if (spParameters) {
            CComBSTR bsXml;
            if (FAILED(spParameters->get_xml(&bsXml)) || !XT_ASSERT(SUCCEEDED(pT->GetTransientParamsFromXML(bsXml))))
                return S_FALSE;
        }
        CComPtr<IXMLDOMNode> spChannels;
        if (FAILED(spDoc->selectSingleNode(CComBSTR(u"OnParameterChangedDocument/ChannelCollection"), &spChannels)))
            return S_FALSE;
        CComPtr<IxtFdtChannelPersist> spPersist = Ask<IxtFdtChannelPersist>();
        if (spChannels && spPersist) {
            CComBSTR bsXml;
            if (FAILED(spChannels->get_xml(&bsXml)) || !XT_ASSERT(SUCCEEDED(spPersist->GetChannelsFromXml(bsXml))))
                return S_FALSE;
        }
        return S_OK;
    }

    // Another party holds the data set: the user interfaces stop editing.
    HRESULT OnLockDataSet(BSTR, BSTR) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtEventsImpl::OnLockDataSet()");
        T* pT = Owner();
        {
            std::lock_guard<std::mutex> hold(pT->m_dataSetLock);
            XT_ASSERT(!pT->m_bDataSetLocked);
            pT->m_bDataSetLockedByFrame = true;
        }
        return TellUserInterfaces(false);
    }

    // The other party let go: a user interface of this DTM that wants the lock gets it at once.
    HRESULT OnUnlockDataSet(BSTR, BSTR, VARIANT_BOOL* pvbResult) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtEventsImpl::OnUnlockDataSet()");
        if (!XT_ASSERT(pvbResult)) return E_POINTER;
        *pvbResult = VARIANT_FALSE;
        T* pT = Owner();
        {
            std::lock_guard<std::mutex> hold(pT->m_dataSetLock);
            pT->m_bDataSetLockedByFrame = false;
        }
        DWORD dwRegistered = 0;
        pT->GetRegisteredActiveXCount(&dwRegistered);
        if (dwRegistered > 0) {
            HRESULT hr = pT->LockDataSet(false);
            if (FAILED(hr)) return hr;
            bool bLocked = false;
            {
                std::lock_guard<std::mutex> hold(pT->m_dataSetLock);
                bLocked = pT->m_bDataSetLocked;
            }
            hr = TellUserInterfaces(bLocked);
            if (FAILED(hr)) return hr;
        }
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    }

protected:
    CxtFDT_FdtEventsImpl() = default;
    ~CxtFDT_FdtEventsImpl() = default;

private:
    T* Owner() { return static_cast<T*>(this); }
    template <class I>
    CComPtr<I> Ask() {
        CComPtr<I> sp;
        Owner()->GetControllingUnknown()->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
        return sp;
    }
    HRESULT TellUserInterfaces(bool bMayEdit) {
        CComPtr<IxtFdtActiveXContainer> spContainer = Ask<IxtFdtActiveXContainer>();
        if (!spContainer) return S_OK;
        const HRESULT hr =
            spContainer->FireActiveXMessage(CComVariant(AXMSG_DATASET_LOCK, VT_UI4), CComVariant(bMayEdit));
        return FAILED(hr) ? hr : S_OK;
    }
};
