// The audit trail of a DTM (IxtFdtAuditTrail): functions started and finished, changed variables
// and device status seen, reported to the frame's IDtmAuditTrailEvents as audit-trail documents
// inside a transaction the DTM opens and closes. While no transaction is on, events are dropped
// (that is no error: a frame without an audit trail simply records nothing).
//
// T is the DTM class: it gives the frame container (GetFrameContainer) and the system tag
// (GetSystemTag) the environment step stored. The transaction flag is read by every thread that
// reports an event and written by the life cycle's calls, so it is atomic.
//
// Every text goes into its document escaped exactly once, here: callers pass raw texts.
#pragma once

#include <atomic>
#include <string>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/dispatch.h"
#include "platform/variant_convert.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// The fdt:statusFlag text of a device status value; null for a value without one.
inline const char16_t* AuditStatusFlagText(DWORD dwStatusFlag) {
    static const char16_t* const kTexts[] = {u"ok", u"warning", u"error", u"invalid"};
    return dwStatusFlag < std::size(kTexts) ? kTexts[dwStatusFlag] : nullptr;
}

// The text escaped for an attribute; a null text is an empty one.
inline HRESULT AuditText(BSTR bsText, std::u16string& escaped) {
    CComBSTR bsEscaped;
    const HRESULT hRes = Text2XML(bsText ? bsText : CComBSTR(u"").m_str, &bsEscaped.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes), "ERROR: create XML conform string")) return hRes;
    escaped.assign(bsEscaped.m_str ? bsEscaped.m_str : u"", bsEscaped.Length());
    return S_OK;
}

// The whole audit-trail document around one AuditTrailEvent: its start tag's attributes (the
// optional descriptor) and its content.
inline std::u16string AuditTrailDocument(const std::u16string& eventAttributes, const std::u16string& content) {
    return u"<?xml version=\"1.0\"?>\n"
           u"<FDT xmlns=\"x-schema:DTMAuditTrailSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
           u"\t<AuditTrailEvent" +
           eventAttributes + u">\n\t\t" + content + u"\n\t</AuditTrailEvent>\n</FDT>";
}

// " fdt:descriptor="..." " for a descriptor that is not empty, else a single blank.
inline HRESULT AuditDescriptor(BSTR bsDescriptor, std::u16string& part) {
    if (SysStringLen(bsDescriptor) == 0) {
        part = u" ";
        return S_OK;
    }
    std::u16string escaped;
    const HRESULT hRes = AuditText(bsDescriptor, escaped);
    if (FAILED(hRes)) return hRes;
    part = u" fdt:descriptor=\"" + escaped + u"\" ";
    return S_OK;
}

// A copy of the value as VT_UI4; the failure of the change, or E_FAIL for another type.
inline HRESULT AuditNumber(const VARIANT& vValue, DWORD& dwValue) {
    CComVariant vNumber;
    const HRESULT hRes = VariantChangeType(&vNumber, &vValue, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), "SUCCEEDED(VariantChangeType(VT_UI4))")) return hRes;
    if (!XT_CHECK(vNumber.vt == VT_UI4, "VT_UI4 == vNumber.vt")) return E_FAIL;
    dwValue = vNumber.ulVal;
    return S_OK;
}
}  // namespace xt::dtm

template <class T>
class CxtFDT_AuditTrailImpl : public xt::DispatchImpl<IxtFdtAuditTrail> {
public:
    HRESULT EnableTransaction(VARIANT_BOOL vbEnable, VARIANT_BOOL* pvbResult) override {
        if (!XT_ASSERT(pvbResult)) return E_UNEXPECTED;
        *pvbResult = VARIANT_FALSE;
        const bool bEnable = vbEnable != VARIANT_FALSE;
        if (m_bTransaction.load() == bEnable) {
            *pvbResult = VARIANT_TRUE;
            return S_OK;
        }
        CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents = FrameAuditTrail();
        if (!spAuditTrailEvents) return S_OK;
        CComBSTR bsSystemTag;
        HRESULT hRes = Self()->GetSystemTag(&bsSystemTag.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), "SUCCEEDED(GetSystemTag(&bsSystemTag))")) return hRes;
        hRes = bEnable ? spAuditTrailEvents->StartTransaction(bsSystemTag, pvbResult)
                       : spAuditTrailEvents->EndTransaction(bsSystemTag, pvbResult);
        if (!XT_CHECK(SUCCEEDED(hRes), "SUCCEEDED(hRes)")) return hRes;
        if (*pvbResult != VARIANT_FALSE) m_bTransaction.store(bEnable);
        return hRes;
    }

    HRESULT AddEvent(BSTR bsDocument) override {
        if (!m_bTransaction.load()) return S_OK;
        return SendToFrame(bsDocument);
    }

    HRESULT AddDeviceStatusEvent(BSTR bsDescriptor, VARIANT vStatusFlag, VARIANT vIndex, BSTR bsEntryName,
                                 BSTR bsEntryDescriptor) override {
        if (!m_bTransaction.load()) return S_OK;
        DWORD dwStatusFlag = 0;
        HRESULT hRes = xt::dtm::AuditNumber(vStatusFlag, dwStatusFlag);
        if (FAILED(hRes)) return hRes;
        const char16_t* szStatusFlag = xt::dtm::AuditStatusFlagText(dwStatusFlag);
        if (!XT_CHECK(szStatusFlag, "GetStatusFlagText(dwStatusFlag)")) return E_INVALIDARG;
        std::u16string statusInformation = u" ";
        if (SysStringLen(bsEntryName) > 0) {
            DWORD dwIndex = 0;
            hRes = xt::dtm::AuditNumber(vIndex, dwIndex);
            if (FAILED(hRes)) return hRes;
            std::u16string name, entryDescriptor = u" ";
            hRes = xt::dtm::AuditText(bsEntryName, name);
            if (SUCCEEDED(hRes) && SysStringLen(bsEntryDescriptor) > 0) {
                std::u16string escaped;
                hRes = xt::dtm::AuditText(bsEntryDescriptor, escaped);
                entryDescriptor = u" descriptor=\"" + escaped + u"\" ";
            }
            if (FAILED(hRes)) return hRes;
            const std::string index = std::to_string(dwIndex);
            statusInformation = u"\n\t\t\t<fdt:StatusInformation readAccess=\"1\" writeAccess=\"0\">\n"
                                u"\t\t\t\t<fdt:EnumeratorEntry index=\"" +
                                std::u16string(index.begin(), index.end()) + u"\" name=\"" + name + u"\"" +
                                entryDescriptor + u"/>\n\t\t\t</fdt:StatusInformation>\n\t\t";
        }
        std::u16string descriptor;
        hRes = xt::dtm::AuditDescriptor(bsDescriptor, descriptor);
        if (FAILED(hRes)) return hRes;
        return SendDocument(xt::dtm::AuditTrailDocument(
            descriptor + u" ", u"<AuditTrailDeviceStatusEvent fdt:statusFlag=\"" + std::u16string(szStatusFlag) +
                                   u"\">" + statusInformation + u"</AuditTrailDeviceStatusEvent>"));
    }

    HRESULT AddFunctionEvent(BSTR bsDescriptor, BSTR bsDisplay) override {
        if (!m_bTransaction.load()) return S_OK;
        std::u16string descriptor, display;
        HRESULT hRes = xt::dtm::AuditDescriptor(bsDescriptor, descriptor);
        if (SUCCEEDED(hRes)) hRes = xt::dtm::AuditText(bsDisplay, display);
        if (FAILED(hRes)) return hRes;
        return SendDocument(xt::dtm::AuditTrailDocument(
            descriptor + u" ", u"<AuditTrailFunctionEvent fdt:display=\"" + display + u"\"/>"));
    }

    HRESULT AddVariableEvent(BSTR bsDescriptor, BSTR bsVariableEventName, BSTR bsOldValue,
                             BSTR bsNewValue) override {
        // A call without a name is wrong whether or not a transaction is on.
        if (!XT_CHECK(0 != bsVariableEventName, "0 != bsVariableEventName")) return E_INVALIDARG;
        std::u16string descriptor, name, oldValue, newValue;
        HRESULT hRes = xt::dtm::AuditDescriptor(bsDescriptor, descriptor);
        if (SUCCEEDED(hRes)) hRes = xt::dtm::AuditText(bsVariableEventName, name);
        if (SUCCEEDED(hRes)) hRes = xt::dtm::AuditText(bsOldValue, oldValue);
        if (SUCCEEDED(hRes)) hRes = xt::dtm::AuditText(bsNewValue, newValue);
        if (FAILED(hRes)) return hRes;
        if (!m_bTransaction.load()) return S_OK;
        return SendDocument(xt::dtm::AuditTrailDocument(
            descriptor, u"<AuditTrailVariableEvent fdt:name=\"" + name + u"\">\n" +
                            u"\t\t\t<ChangedFrom><AuditTrailVariable fdt:display=\"" + oldValue +
                            u"\"/></ChangedFrom>\n" + u"\t\t\t<ChangedTo><AuditTrailVariable fdt:display=\"" +
                            newValue + u"\"/></ChangedTo>\n\t\t</AuditTrailVariableEvent>"));
    }

protected:
    CxtFDT_AuditTrailImpl() = default;
    ~CxtFDT_AuditTrailImpl() = default;

private:
    T* Self() { return static_cast<T*>(this); }

    // The frame's audit trail, asked of the DTM's frame container; null without either.
    CComPtr<IDtmAuditTrailEvents> FrameAuditTrail() {
        CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents;
        if (CComPtr<IFdtContainer> spContainer = Self()->GetFrameContainer())
            spContainer->QueryInterface(IID_IDtmAuditTrailEvents, reinterpret_cast<void**>(&spAuditTrailEvents));
        return spAuditTrailEvents;
    }

    HRESULT SendDocument(const std::u16string& document) {
        return SendToFrame(CComBSTR(static_cast<int>(document.size()), document.data()));
    }

    HRESULT SendToFrame(BSTR bsDocument) {
        CComPtr<IDtmAuditTrailEvents> spAuditTrailEvents = FrameAuditTrail();
        if (!XT_CHECK(spAuditTrailEvents, "spAuditTrailEvents")) return E_FAIL;
        CComBSTR bsSystemTag;
        const HRESULT hRes = Self()->GetSystemTag(&bsSystemTag.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), "SUCCEEDED(GetSystemTag(&bsSystemTag))")) return hRes;
        return spAuditTrailEvents->AuditTrailEvent(bsSystemTag, bsDocument);
    }

    std::atomic<bool> m_bTransaction{false};
};
