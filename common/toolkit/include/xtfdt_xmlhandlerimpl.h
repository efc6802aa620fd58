// The XML document handler every DTM, user interface, channel and connection object takes as a
// base: a schema cache of its own filled with the FDT schemas its class needs, found in a folder
// tree (the frame's schema folder, else the one the registry names), and the parsing of
// documents against that cache, adding on the fly the schemas a document names but the cache
// lacks. Failures go to the implementing class's error hook.
//
// The implementing class T supplies:
//   void OnError(const char* format, ...);        reports one error text (8-bit printf format)
//   static const char* const* XMLSchemaList();     its schema file names, ended by ""
//
// Used by the threads of its owner as the owner is; it holds no lock of its own.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/msxml.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/registry_read.h"
#include "platform/xml/dom.h"
#include "platform/xml/schema_cache.h"
#include "xtfdt_defines.h"
#include "xtfdt_tracelog.h"

namespace xt::xmlhandler {
// Where the installation names a second schema folder (HKLM, a string value).
inline constexpr const char* kSchemaPathsKey = "Software\\Orvel\\Orvel NEX\\XML\\SchemaPaths";
inline constexpr const char* kSchemaPathValue = "value0";
inline constexpr DWORD kMaxSchemaPathBytes = 512;  // with the terminating NUL

// The registry's schema folder; empty when the key or a fitting value is missing. The key is
// opened for reading only: a user without write rights to HKLM must still find the schemas.
inline std::string RegistrySchemaFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSchemaPathsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    // Environment references in a REG_EXPAND_SZ are not expanded; a text without its NUL is refused.
    std::string folder = xt::ReadRegistryString(key, kSchemaPathValue, kMaxSchemaPathBytes).value_or(std::string());
    RegCloseKey(key);
    return folder;
}

inline bool EndsWithSeparator(std::u16string_view folder) {
    // Both separators count: a folder may be written in the Windows or the Linux form.
    return !folder.empty() && (folder.back() == u'\\' || folder.back() == u'/');
}

// The subfolders of a folder in name order; links to folders are not followed, so a link that
// points back up the tree cannot make a search go round for ever.
inline std::vector<std::string> RealSubfolders(const std::string& linuxFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(linuxFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_directory(typeError)) continue;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The name of the file the folder holds under `name` (compared without regard to case, as the
// schema folders come from file systems that ignore it), as the file system writes it; "" when
// there is none.
inline std::string FileInFolder(const std::string& linuxFolder, const std::string& name) {
    const std::string found = xt::xml::FindFileIgnoringCase(linuxFolder + "/" + name);
    std::error_code ec;
    if (found.empty() || !std::filesystem::is_regular_file(found, ec)) return {};
    return std::filesystem::path(found).filename().string();
}

// The schema names a parse error's reason mentions: each "NAME.xml" where NAME is the run of
// letters, digits and underscores before ".xml", not reaching back before the previous match.
inline std::vector<std::u16string> SchemaNamesIn(std::u16string_view reason, bool& anyXml) {
    std::vector<std::u16string> names;
    anyXml = false;
    auto isNameChar = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    };
    std::size_t from = 0;
    for (std::size_t at; from < reason.size() && (at = reason.find(u".xml", from)) != std::u16string_view::npos;) {
        anyXml = true;
        std::size_t begin = at;
        while (begin > from && isNameChar(reason[begin - 1])) --begin;
        if (begin < at) names.emplace_back(reason.substr(begin, at - begin + 4));
        from = at + 5;  // past ".xml" and the character after it
    }
    return names;
}
}  // namespace xt::xmlhandler

template <class T>
class CxtFDTXMLHandlerImpl {
public:
    CxtFDTXMLHandlerImpl() = default;
    virtual ~CxtFDTXMLHandlerImpl() = default;
    CxtFDTXMLHandlerImpl(const CxtFDTXMLHandlerImpl&) = delete;
    CxtFDTXMLHandlerImpl& operator=(const CxtFDTXMLHandlerImpl&) = delete;

    // Stores the schema folder and fills the cache (created once) from the class's schema list.
    // A schema that cannot be added is reported and skipped: S_OK whatever happened to single ones.
    HRESULT InitializeSchemaCache(BSTR bsSchemaPath) {
        XT_TRACE_FUNCTION("CxtFDTXMLHandlerImpl::InitializeSchemaCache()");
        m_bsSchemaPath.Attach(xt::CopyBstr(bsSchemaPath));
        if (!m_spSchemaCache) {
            HRESULT hRes = xt::CreateMsxmlObject(CLSID_XMLSchemaCache, IXMLDOMSchemaCollection::iid,
                                                 reinterpret_cast<void**>(&m_spSchemaCache));
            if (FAILED(hRes) || !m_spSchemaCache) {
                Owner().OnError("::InitializeSchemaCache\nXMLSchemaCache creation failed!\nHRESULT = %08X", hRes);
                return FAILED(hRes) ? hRes : E_FAIL;
            }
        }
        for (const char* const* name = T::XMLSchemaList(); name && **name; ++name) {
            CComBSTR bsName(*name);
            BOOL added = FALSE;
            const HRESULT hRes = AddSchema(bsName, &added);
            if (hRes != S_OK || !added) {
                XT_ASSERT(!"Loading Schema into schema cache failed! (see error report)");
                Owner().OnError(
                    "::InitializeSchemaCache\nProblems while loading schema \"%s\".\nIXMLDOMSchemaCollection->add() "
                    "returns %08X.",
                    *name, hRes);
            }
        }
        return S_OK;
    }

    // Adds one schema found in the schema folder, else in the registry's folder (which then
    // becomes the schema folder). S_OK when added, S_FALSE when not.
    HRESULT AddSchema(BSTR bsSchemaName, BOOL* pbAdded) {
        XT_TRACE_FUNCTION("CxtFDTXMLHandlerImpl::AddSchema()");
        if (!pbAdded) return E_POINTER;
        *pbAdded = FALSE;
        if (!m_spSchemaCache) return S_FALSE;
        if (m_bsSchemaPath.Length() > 0) AddSchema(m_bsSchemaPath, bsSchemaName, pbAdded);
        if (!*pbAdded) {
            const std::string folder = xt::xmlhandler::RegistrySchemaFolder();
            if (folder.empty()) return S_FALSE;
            CComBSTR bsRegistryFolder(folder.c_str());
            AddSchema(bsRegistryFolder, bsSchemaName, pbAdded);
            if (*pbAdded) m_bsSchemaPath = bsRegistryFolder;  // later searches start there
        }
        return *pbAdded ? S_OK : S_FALSE;
    }

    // Adds the schema file found by name below bsSchemaPath under "x-schema:" + bsSchemaName.
    HRESULT AddSchema(BSTR bsSchemaPath, BSTR bsSchemaName, BOOL* pbAdded) {
        XT_TRACE_FUNCTION("CxtFDTXMLHandlerImpl::AddSchema()");
        if (!pbAdded) return E_POINTER;
        *pbAdded = FALSE;
        if (!m_spSchemaCache) return S_FALSE;
        CComBSTR bsPath;
        HRESULT hRes = SearchSchemaFile(bsSchemaPath, bsSchemaName, &bsPath);
        if (hRes != S_OK) return hRes;
        if (!XT_ASSERT(bsPath.Length() > 0)) return E_UNEXPECTED;
        CComBSTR bsNamespace(u"x-schema:");
        hRes = bsNamespace.AppendBSTR(bsSchemaName);
        if (FAILED(hRes)) return hRes;
        hRes = m_spSchemaCache->add(bsNamespace, CComVariant(bsPath));
        *pbAdded = hRes == S_OK;
        return hRes;
    }

    // Finds a file by name in a folder tree, depth first: the file in a folder wins over any copy
    // in its subfolders, an earlier subfolder (by name) over a later one. S_FALSE when not found.
    HRESULT SearchSchemaFile(BSTR bsSchemaPath, BSTR bsSchemaName, BSTR* pbsSchemaFilePath) {
        XT_TRACE_FUNCTION("CxtFDTXMLHandlerImpl::SearchSchemaFile()");
        if (!XT_ASSERT(bsSchemaPath != 0)) return E_INVALIDARG;
        if (!XT_ASSERT(bsSchemaName != 0)) return E_INVALIDARG;
        if (!XT_CHECK(SysStringLen(bsSchemaName) > 0, "SysStringLen(bsSchemaName) >0")) return E_INVALIDARG;
        if (!XT_ASSERT(pbsSchemaFilePath != 0)) return E_INVALIDARG;
        *pbsSchemaFilePath = nullptr;
        CComBSTR folder(bsSchemaPath);
        if (!xt::xmlhandler::EndsWithSeparator(folder.View()) && FAILED(folder.Append(u'\\'))) return E_OUTOFMEMORY;
        const std::string linuxFolder = xt::ToLinuxPath(xt::Utf16ToUtf8(folder.View()));
        const std::string name = xt::Utf16ToUtf8(std::u16string_view(bsSchemaName, SysStringLen(bsSchemaName)));
        if (const std::string found = xt::xmlhandler::FileInFolder(linuxFolder, name); !found.empty()) {
            CComBSTR path(folder);
            const std::u16string file = xt::Utf8ToUtf16(found);
            if (FAILED(path.Append(file.c_str(), static_cast<int>(file.size())))) return E_OUTOFMEMORY;
            *pbsSchemaFilePath = path.Detach();
            return S_OK;
        }
        for (const std::string& sub : xt::xmlhandler::RealSubfolders(linuxFolder)) {
            CComBSTR subfolder(folder);
            const std::u16string subName = xt::Utf8ToUtf16(sub);
            if (FAILED(subfolder.Append(subName.c_str(), static_cast<int>(subName.size())))) return E_OUTOFMEMORY;
            if (SearchSchemaFile(subfolder, bsSchemaName, pbsSchemaFilePath) == S_OK) return S_OK;
        }
        return S_FALSE;
    }

    // Parses a document against the cache, adding the schemas it names but the cache lacks.
    // Callers test *pvbSuccess: a document that does not parse is reported and comes back with a
    // success code, *ppDoc left as it was.
    HRESULT LoadXMLDocument(BSTR bsXMLDocument, IXMLDOMDocument2** ppDoc, VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDTXMLHandlerImpl::LoadXMLDocument()");
        if (!m_spSchemaCache) return E_POINTER;
        if (!XT_ASSERT(bsXMLDocument != 0)) return E_INVALIDARG;
        if (!ppDoc || !pvbSuccess) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        CComPtr<IXMLDOMDocument2> spDoc;
        HRESULT hRes = xt::CreateMsxmlObject(CLSID_DOMDocument, IXMLDOMDocument2::iid, reinterpret_cast<void**>(&spDoc));
        if (FAILED(hRes) || !spDoc) {
            Owner().OnError("::LoadXMLDocument\nCoCreateInstance on IXMLDOMDocument failed!\n(CODE == %08X)", hRes);
            return FAILED(hRes) ? hRes : E_FAIL;
        }
        CComPtr<IUnknown> spCacheUnknown;
        hRes = m_spSchemaCache.QueryInterface(&spCacheUnknown);
        if (FAILED(hRes) || !spCacheUnknown) {
            Owner().OnError("::LoadXMLDocument\nIUnknown not retrieved from IXMLSchemaCache!\nHRESULT = %08X", hRes);
            return FAILED(hRes) ? hRes : E_FAIL;
        }
        hRes = spDoc->putref_schemas(CComVariant(spCacheUnknown.p));
        if (FAILED(hRes)) {
            Owner().OnError("::LoadXMLDocument\nIXMLDOMDocument2->putref_schemas() returns %08X\n", hRes);
            return hRes;
        }
        hRes = spDoc->loadXML(bsXMLDocument, pvbSuccess);
        if (FAILED(hRes)) {
            Owner().OnError("::LoadXMLDocument\nIXMLDOMDocument2->loadXML() returns %08X\n", hRes);
            return hRes;
        }
        if (!*pvbSuccess) {
            // Each pass must add a schema the cache lacked, so the retries end.
            VARIANT_BOOL vbAdded = VARIANT_FALSE;
            if (AddMissingSchemas(spDoc, &vbAdded) == S_OK) {
                while (vbAdded) {
                    hRes = spDoc->loadXML(bsXMLDocument, pvbSuccess);
                    if (hRes == S_OK) break;
                    if (AddMissingSchemas(spDoc, &vbAdded) != S_OK) break;
                }
            }
        }
        if (*pvbSuccess) {
            *pvbSuccess = VARIANT_FALSE;
            if (*ppDoc) (*ppDoc)->Release();
            *ppDoc = nullptr;
            hRes = spDoc.QueryInterface(ppDoc);
            if (FAILED(hRes) || !*ppDoc) {
                Owner().OnError("::LoadXMLDocument\nQI on IXMLDOMDocument2 failed! (CODE: %08X)", hRes);
                return FAILED(hRes) ? hRes : E_FAIL;
            }
            *pvbSuccess = VARIANT_TRUE;
            return S_OK;
        }
        if (!m_bReportParseErrors) return hRes;
        CComBSTR bsError;
        const HRESULT hrError = GetParseError(spDoc, &bsError);
        if (SUCCEEDED(hrError))
            Owner().OnError("::LoadXMLDocument (ParseError)\n%s", xt::Utf16ToAnsi(bsError.View()).c_str());
        return hrError;
    }

    // "Error 0x<code in 8 lower-case digits>\nLine <n>, Column <m>\n\n<reason>".
    HRESULT GetParseError(IXMLDOMDocument* pDoc, BSTR* pbsError) {
        XT_TRACE_FUNCTION("CxtFDTXMLHandlerImpl::GetParseError()");
        if (!pDoc || !pbsError) return E_POINTER;
        CComPtr<IXMLDOMParseError> spError;
        HRESULT hRes = pDoc->get_parseError(&spError);
        if (FAILED(hRes) || !spError) {
            Owner().OnError("CxtFDTXMLHandlerImpl::GetParseError\nget_parseError on IXMLDOMDocument failed!\n(CODE == %08X)",
                            hRes);
            return FAILED(hRes) ? hRes : E_FAIL;
        }
        LONG code = 0, line = 0, column = 0;
        CComBSTR bsReason;
        spError->get_errorCode(&code);
        spError->get_line(&line);
        spError->get_linepos(&column);
        spError->get_reason(&bsReason);
        char buffer[512];
        xt::FormatA(buffer, sizeof buffer, "Error 0x%08x\nLine %ld, Column %ld\n\n", code, line, column);
        CComBSTR bsMsg(buffer);
        hRes = bsMsg.AppendBSTR(bsReason);
        if (FAILED(hRes)) {
            LogAssertion(__FILE__, __LINE__, "bsMsg.AppendBSTR(bsReason)");
            return hRes;
        }
        SysFreeString(*pbsError);
        *pbsError = bsMsg.Detach();
        return S_OK;
    }

    // After a parse that failed for a schema the cache lacks (0x800C0006), adds each schema the
    // error's reason names that the schema folder tree holds. *pvbAdded tells whether a schema
    // new to the cache was added; a name whose namespace the cache already holds adds nothing.
    HRESULT AddMissingSchemas(IXMLDOMDocument2* pDoc, VARIANT_BOOL* pvbAdded) {
        if (!pvbAdded) return E_POINTER;
        *pvbAdded = VARIANT_FALSE;
        CComPtr<IXMLDOMParseError> spError;
        if (!pDoc || FAILED(pDoc->get_parseError(&spError)) || !spError) return S_FALSE;
        LONG code = 0;
        spError->get_errorCode(&code);
        if (code != static_cast<LONG>(0x800C0006u)) return S_FALSE;
        CComBSTR bsReason;
        spError->get_reason(&bsReason);
        bool anyXml = false;
        for (const std::u16string& name : xt::xmlhandler::SchemaNamesIn(bsReason.View(), anyXml)) {
            CComBSTR bsNewSchemaName(static_cast<int>(name.size()), name.data());
            CComBSTR bsPath;
            if (SearchSchemaFile(m_bsSchemaPath, bsNewSchemaName, &bsPath) != S_OK) continue;
            CComBSTR schemaName(u"x-schema:");
            const HRESULT hrAppend = schemaName.Append(bsNewSchemaName);
            if (FAILED(hrAppend)) {
                LogAssertion(__FILE__, __LINE__, "schemaName.Append(bsNewSchemaName)");
                return hrAppend;
            }
            if (CacheHolds(schemaName)) continue;
            const HRESULT hRes = m_spSchemaCache->add(schemaName, CComVariant(bsPath));
            if (hRes != S_OK) return hRes;
            *pvbAdded = VARIANT_TRUE;
        }
        return anyXml ? S_OK : S_FALSE;
    }

    // The folder the schemas are searched in, for the owner's other parts (a communication
    // client hands it to its connection objects); a copy.
    CComBSTR GetSchemaPath() const { return m_bsSchemaPath; }

protected:
    CComBSTR m_bsSchemaPath;
    CComPtr<IXMLDOMSchemaCollection> m_spSchemaCache;
    BOOL m_bReportParseErrors = TRUE;

private:
    T& Owner() { return static_cast<T&>(*this); }

    bool CacheHolds(BSTR schemaNamespace) {
        LONG count = 0;
        if (FAILED(m_spSchemaCache->get_length(&count))) return false;
        for (LONG i = 0; i < count; ++i) {
            CComBSTR held;
            if (SUCCEEDED(m_spSchemaCache->get_namespaceURI(i, &held)) && held.View() == std::u16string_view(schemaNamespace, SysStringLen(schemaNamespace))) return true;
        }
        return false;
    }
};
