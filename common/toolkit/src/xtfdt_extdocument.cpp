#include "xtfdt_extdocument.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "xtfdt_defines.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
namespace {

bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string_view::npos; }

// A URL of any scheme ("https:", "mailto:", ...): the path begins with a scheme name, a letter
// followed by letters, digits, "+", "-" or ".", and a colon. A name of one letter before the
// colon is a drive, not a scheme.
bool IsUrl(std::u16string_view path) {
    if (Contains(path, u"://")) return true;
    const auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (path.empty() || !isLetter(path.front())) return false;
    std::size_t i = 1;
    while (i < path.size() && (isLetter(path[i]) || (path[i] >= u'0' && path[i] <= u'9') || path[i] == u'+' ||
                               path[i] == u'-' || path[i] == u'.'))
        ++i;
    return i >= 2 && i < path.size() && path[i] == u':';
}

bool Exists(const std::u16string& path) {
    return GetFileAttributesA(xt::Utf16ToUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The text escaped for an attribute value; false (logged) when it cannot be.
bool Escaped(std::u16string_view text, std::u16string& out) {
    CComBSTR bsText(static_cast<int>(text.size()), text.data());
    if (!bsText) bsText = u"";
    CComBSTR bsEscaped;
    if (!XT_CHECK(SUCCEEDED(Text2XML(bsText, &bsEscaped.m_str)), "SUCCEEDED(Text2XML(bsText, &bsEscaped))"))
        return false;
    out.assign(bsEscaped.m_str ? bsEscaped.m_str : u"", bsEscaped.Length());
    return true;
}
bool Escaped(const CComBSTR& text, std::u16string& out) { return Escaped(text.View(), out); }

const char16_t* GraphicStateText(int nGraphicState) {
    switch (nGraphicState) {
        case 1: return u"device";
        case 2: return u"diagnosis";
        case 3: return u"oem";
        default: return nullptr;
    }
}

// The fdt:DtmDocument of a document entry; empty when it cannot be written.
std::u16string DocumentFragment(const SxtFDT_ExtDocument& entry, const std::u16string& path) {
    const std::u16string classification = DocumentClassificationText(entry.m_nClassification);
    if (!XT_CHECK(!classification.empty(), "bsClassification.Length() > 0")) return {};
    std::u16string label, help, parameters, contents;
    if (!Escaped(entry.m_bsLabel, label) || !Escaped(entry.m_bsHelp, help) ||
        !Escaped(entry.m_bsParameters, parameters))
        return {};
    switch (entry.m_nKind) {
        case kExtDocumentFile: contents = u"<fdt:DocumentFile file=\"" + path + u"\" />"; break;
        case kExtDocumentUrl: contents = u"<fdt:DocumentUrl url=\"" + path + u"\" />"; break;
        case kExtDocumentExe:
            contents = u"<fdt:DocumentExe file=\"" + path + u"\" parameters=\"" + parameters + u"\" />";
            break;
        default: break;
    }
    if (!XT_CHECK(!contents.empty(), "bsEntryContents.Length() > 0")) return {};
    const std::string language = std::to_string(entry.m_nLanguageId);
    return u"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"" + label + u"\" help=\"" + help +
           u"\" documentClassification=\"" + classification + u"\" documentLanguageId=\"" +
           std::u16string(language.begin(), language.end()) + u"\">\t" + contents + u"</fdt:DtmDocument>\n";
}

// The fdt:DeviceBitmap or fdt:DeviceIcon of a picture entry.
std::u16string PictureFragment(const SxtFDT_ExtDocument& entry, const std::u16string& path) {
    const char16_t* element = entry.m_nKind == kExtDeviceBitmap ? u"fdt:DeviceBitmap" : u"fdt:DeviceIcon";
    const char16_t* state = GraphicStateText(entry.m_nGraphicState);
    const std::u16string stateAttribute = state ? u"deviceGraphicState=\"" + std::u16string(state) + u"\"" : u"";
    return u"<" + std::u16string(element) + u" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" " + stateAttribute +
           u" path=\"" + path + u"\" />\n";
}

}  // namespace

std::u16string ExtDocumentModuleFolder() {
    static const char anchor = 0;  // lies in the library this code is linked into
    const std::u16string module = xt::Utf8ToUtf16(xt::ModulePath(xt::ModuleFromAddress(&anchor)));
    const std::size_t slash = module.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : module.substr(0, slash + 1);
}

std::u16string ResolveDocumentPath(std::u16string_view path, const std::u16string& moduleFolder) {
    // A URL names no file here: the existence test would turn every one into a file name.
    if (IsUrl(path)) return std::u16string(path);
    std::u16string resolved;
    if (Contains(path, u":\\") || Contains(path, u":/") || (!path.empty() && path.front() == u'/')) {
        resolved = std::u16string(path);
    } else {
        std::u16string relative(path);
        std::replace(relative.begin(), relative.end(), u'\\', u'/');
        resolved = moduleFolder + relative;
    }
    if (Exists(resolved)) return resolved;
    const std::size_t separator = path.find_last_of(u"/\\");
    return moduleFolder + std::u16string(separator == std::u16string_view::npos ? path : path.substr(separator + 1));
}

std::u16string ExtDocumentFragments(const std::vector<SxtFDT_ExtDocument>& entries, std::u16string_view devTypeId,
                                    int firstKind, int lastKind, const std::u16string& moduleFolder) {
    std::u16string list;
    for (const SxtFDT_ExtDocument& entry : entries) {
        if (entry.m_nKind < firstKind || entry.m_nKind > lastKind) continue;
        if (entry.m_bsDevTypeId.Length() != 0 && entry.m_bsDevTypeId.View() != devTypeId) continue;
        // An entry without a path names nothing the frame could open.
        if (!XT_CHECK(entry.m_bsPath.Length() > 0, "entry.m_bsPath.Length() > 0")) continue;
        std::u16string path;
        if (!Escaped(ResolveDocumentPath(entry.m_bsPath.View(), moduleFolder), path)) continue;
        list += entry.m_nKind <= kExtDocumentExe ? DocumentFragment(entry, path) : PictureFragment(entry, path);
    }
    return list;
}

}  // namespace xt::dtm
