// The DTM base's import and export: the parameter handler's values document written to a stream
// of the frame's choosing as 8-bit text in one write, and read back from one. Both only while the
// DTM is configured and without communication, and not for an observer. Every refusal answers
// S_FALSE; only a missing result pointer is E_POINTER. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <string>
#include <string_view>

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_dtmlifecycle.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_nothrow.h"
#include "xtfdt_valuesdocumenttext.h"

// ---- IDtmImportExport ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ImportExportAllowed(IStream* pStream, VARIANT_BOOL* pvbResult) {
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(pStream)) return S_FALSE;
    if (!XT_ASSERT(dsCONFIGURED == m_eDtmState.load())) return S_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Export(IStream* pStream, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Export()");
    if (const HRESULT hAllowed = ImportExportAllowed(pStream, pvbResult); hAllowed != S_OK) return hAllowed;
    return xt::fdt::NoThrow("Export", [&]() -> HRESULT {
        CComBSTR bsXml;
        if (!XT_ASSERT(SUCCEEDED(this->ExportParamValuesAsXML(&bsXml.m_str)))) return S_FALSE;
        const std::u16string_view text(bsXml.m_str ? bsXml.m_str : u"", bsXml.Length());
        // A value no XML document can hold would make the frame's stream one the import refuses
        // whole: the export fails instead of answering TRUE for it.
        if (!XT_CHECK(xt::dtm::HoldsOnlyXmlCharacters(text), "HoldsOnlyXmlCharacters(bsXml)")) return S_FALSE;
        const std::string bytes = xt::dtm::ValuesDocumentToAnsi(text);
        if (!XT_ASSERT(bytes.size() <= 0xFFFFFFFFu)) return S_FALSE;
        ULONG ulWritten = 0;
        const HRESULT hRes = pStream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &ulWritten);
        if (!XT_ASSERT(SUCCEEDED(hRes))) return S_FALSE;
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    });
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Import(IStream* pStream, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Import()");
    if (const HRESULT hAllowed = ImportExportAllowed(pStream, pvbResult); hAllowed != S_OK) return hAllowed;
    // A stream that cannot tell its size reads as empty.
    STATSTG stat{};
    pStream->Stat(&stat, STATFLAG_NONAME);
    // The stream is the frame's: a size no values document can have is refused before anything
    // is allocated or read.
    if (!XT_CHECK(stat.cbSize.QuadPart <= xt::dtm::kMaxImportBytes, "cbSize <= kMaxImportBytes")) return S_FALSE;
    return xt::fdt::NoThrow("Import", [&]() -> HRESULT {
        std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
        ULONG ulRead = 0;
        const HRESULT hRes = pStream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &ulRead);
        if (!XT_ASSERT(SUCCEEDED(hRes))) return S_FALSE;
        bytes.resize(ulRead < bytes.size() ? ulRead : bytes.size());
        const std::u16string text = xt::dtm::ValuesDocumentFromAnsi(bytes);
        const CComBSTR bsXml(static_cast<int>(text.size()), text.data());
        if (!XT_ASSERT(SUCCEEDED(this->ImportParamValuesAsXML(bsXml)))) return S_FALSE;
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    });
}
