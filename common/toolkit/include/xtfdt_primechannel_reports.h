// What a channel tells its DTM: error texts, progress, audit-trail events of changed values and
// the storage state of the data set, and the toolkit's own channel message texts in the DTM's
// language. Each goes to the DTM as the calling thread may reach it (GetDtm). Included at the end
// of xtfdt_primechannelimpl.h.
#pragma once

#include <string>

#include "xtfdt_primechannelimpl.h"

// Formats what the channel has to report and delivers it through interfaces queried from the DTM
// on each call. Errors and progress both end in SendDtmMessage, while value changes go to the
// audit trail and storage changes to the storage interfaces. Both OnError forms only collect their
// arguments for ReportChannelError. Most delivery failures are traced and not raised, since a
// report must not undo the work it describes. TranslatePrimeChannelMessage supplies texts in the
// other direction, from the translation to the channel.
template <class T, const CLSID* pClsid>
void CxtFDT_PrimeChannelImpl<T, pClsid>::OnError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportChannelError(format, args);
    va_end(args);
}

template <class T, const CLSID* pClsid>
void CxtFDT_PrimeChannelImpl<T, pClsid>::OnError(T* pT, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    pT->ReportChannelError(format, args);
    va_end(args);
}

// Uses up args but does not end it; va_end stays with the OnError that started the list.
template <class T, const CLSID* pClsid>
void CxtFDT_PrimeChannelImpl<T, pClsid>::ReportChannelError(const char* format, va_list args) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::OnError()");
    LogAssertion(__FILE__, __LINE__, "!\"an error occured: OnError was called\"");
    std::string text = xt::StringFormatVA(format ? format : "", args);
    // Cut after formatting, so inserted values count towards the limit and the log and the DTM
    // receive the same text.
    if (text.size() > xt::channel::kMaxErrorText) text.resize(xt::channel::kMaxErrorText);
    // The text goes in as an argument and not as the format, so a percent sign in it is not read
    // as a placeholder.
    LogFormat(xt::trace::kChannelErrors, "%s\r\n", text.c_str());
    const CComBSTR bsText(text.c_str());
    SendDtmMessage(xt::channel::kDtmMessageError, CComVariant(bsText));
}

// E_NOINTERFACE means no DTM could be reached, E_FAIL that it offers no events interface;
// otherwise the caller gets the DTM's own result, traced here if it failed.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SendDtmMessage(DWORD dwMessageId, VARIANT vData) {
    CComPtr<IDtm> spDtm;
    if (!GetDtm(&spDtm)) return E_NOINTERFACE;
    CComPtr<IxtFdtDtmEvents> spEvents;
    spDtm->QueryInterface(IID_IxtFdtDtmEvents, reinterpret_cast<void**>(&spEvents));
    if (!XT_CHECK(spEvents, "spEvents")) return E_FAIL;
    const HRESULT hRes = spEvents->DtmMessage(CComVariant(dwMessageId, VT_UI4), vData);
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return hRes;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SendProgress(LPCOLESTR pszTitle, SHORT nPercent, BOOL bShow) {
    SProgressEvent sEvent;
    sEvent.m_bsTitle = pszTitle;
    sEvent.m_nPercent = nPercent;
    // Comparing with FALSE turns any nonzero BOOL into true, so a bShow of 5 counts as shown.
    sEvent.m_bShow = bShow != FALSE;
    CComVariant vPacked;
    // Title, percentage and flag travel as one VARIANT, because a DTM message has room for a
    // single data value.
    const bool bSuccess = sEvent.ToVariant(&vPacked);
    if (!XT_CHECK(bSuccess, "bSuccess")) return E_FAIL;
    return SendDtmMessage(xt::channel::kDtmMessageProgress, vPacked);
}

namespace xt::channel {
// A value as an audit-trail event shows it: its text, cut to kMaxEventValueText characters. The
// text stays raw: the audit trail escapes what it writes into its event, and a second escape here
// would record "a&b" as "a&amp;b".
inline HRESULT EventValueText(const VARIANT& value, CComBSTR& bsText) {
    BSTR text = nullptr;
    ConvertValueToString(value, &text);
    // Attach takes over the converted text, so it is freed on return. A value that yields no text
    // has length 0, skips the cut and leaves bsText empty.
    CComBSTR bsPlain;
    bsPlain.Attach(text);
    // Only a longer text is copied again; one of exactly kMaxEventValueText characters passes
    // whole.
    if (bsPlain.Length() > kMaxEventValueText)
        bsPlain = CComBSTR(static_cast<int>(kMaxEventValueText), bsPlain.m_str);
    bsText.Attach(bsPlain.Detach());
    return S_OK;
}
}  // namespace xt::channel

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SendVariableEvent(LPCSTR szName, VARIANT vFrom, VARIANT vTo,
                                                              LPCSTR szDescriptor) {
    if (!XT_CHECK(0 != szName, "0 != szName")) return E_INVALIDARG;
    // The event names one type for both values, taken from vFrom below, so a change between two
    // types is refused.
    if (!XT_CHECK(vFrom.vt == vTo.vt, "vFrom.vt == vTo.vt")) return E_INVALIDARG;
    CComPtr<IDtm> spDtm;
    if (!GetDtm(&spDtm)) return E_NOINTERFACE;
    CComPtr<IxtFdtAuditTrail> spAuditTrail;
    spDtm->QueryInterface(IID_IxtFdtAuditTrail, reinterpret_cast<void**>(&spAuditTrail));
    if (!spAuditTrail) return S_OK;  // the DTM keeps no audit trail
    BSTR typeName = nullptr;
    ConvertVarTypeToString(vFrom.vt, &typeName);
    CComBSTR bsType;
    bsType.Attach(typeName);
    // In this wide format %S takes the narrow szName and %s the wide type name: name "N" and type
    // text "X" give "N (X)".
    const std::u16string description = xt::StringFormatW(u"%S (%s)", szName, bsType.m_str ? bsType.m_str : u"");
    CComBSTR bsFrom;
    CComBSTR bsTo;
    HRESULT hRes = xt::channel::EventValueText(vFrom, bsFrom);
    if (SUCCEEDED(hRes)) hRes = xt::channel::EventValueText(vTo, bsTo);
    if (FAILED(hRes)) return hRes;
    const CComBSTR bsDescriptor(szDescriptor);
    hRes = spAuditTrail->AddVariableEvent(szDescriptor ? bsDescriptor.m_str : nullptr,
                                          CComBSTR(static_cast<int>(description.size()), description.c_str()),
                                          bsFrom, bsTo);
    // An event the audit trail refuses is only traced; the caller still gets S_OK, as it does when
    // there is no audit trail.
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return S_OK;
}

// Sets the DTM's storage state and then marks its channels transient. The two steps are
// independent: if one interface is missing or fails, that is traced and the other is still tried.
// The result is S_OK even when no DTM is reached, so callers cannot tell from it whether the state
// changed.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SetStorageState(LONG eStorageState) {
    CComPtr<IDtm> spDtm;
    if (!GetDtm(&spDtm)) return S_OK;
    CComPtr<IxtFdtStorageState> spStorageState;
    spDtm->QueryInterface(IID_IxtFdtStorageState, reinterpret_cast<void**>(&spStorageState));
    if (XT_CHECK(spStorageState, "spStorageState"))
        XT_CHECK(SUCCEEDED(spStorageState->SetDtmStorageState(eStorageState)), xt::fdt::kSucceededText);
    CComPtr<IxtFdtChannelPersist> spChannelTransience;
    spDtm->QueryInterface(IID_IxtFdtChannelPersist, reinterpret_cast<void**>(&spChannelTransience));
    if (XT_CHECK(spChannelTransience, "spChannelTransience"))
        XT_CHECK(SUCCEEDED(spChannelTransience->SetChannelsTransient(VARIANT_TRUE)), xt::fdt::kSucceededText);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::TranslatePrimeChannelMessage(DWORD dwID, BSTR* pbsMessage) {
    if (!XT_CHECK(0 != pbsMessage, "0 != pbsMessage")) return E_POINTER;
    *pbsMessage = nullptr;
    // The DTM's translation, which the channel lends out as its own.
    if (CComPtr<IxtFdtTranslation> spTranslation = OwnInterface<IxtFdtTranslation>()) {
        // The id is written into the path as a decimal number, so message 7 is looked up as
        // localization/ToolkitMessages/Message[@id="7"].
        const CComBSTR bsPath(
            xt::StringFormatW(u"localization/ToolkitMessages/Message[@id=\"%d\"]", static_cast<int>(dwID)).c_str());
        BSTR found = nullptr;
        VARIANT_BOOL vbTranslated = VARIANT_FALSE;
        const HRESULT hRes = spTranslation->TranslateString(bsPath, &found, &vbTranslated);
        CComBSTR bsFound;
        // Attached before the result is judged, so a text returned along with a failure or a false
        // flag is freed too.
        bsFound.Attach(found);
        // Success, the translated flag and a text are all required. Only a failed call is traced;
        // a message that merely has no translation drops quietly to the fallback below.
        if (XT_CHECK(SUCCEEDED(hRes), "spTranslation->TranslateString(bsPath, &bsText, &vbTranslated)") &&
            VARIANT_FALSE != vbTranslated && bsFound) {
            *pbsMessage = bsFound.Detach();
            return S_OK;
        }
    }
    // Only this message has a built-in text. For another untranslated number the result is S_OK
    // with a null text, so callers must test the pointer, as SetChannelParameters does before it
    // passes the text to OnError.
    if (dwID == xt::channel::kMsgSetChannelParametersFailed) {
        *pbsMessage = SysAllocString(xt::channel::kSetChannelParametersFailedText);
        if (!*pbsMessage) return E_OUTOFMEMORY;
    }
    return S_OK;
}
