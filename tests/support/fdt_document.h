// FDT documents for tests of the records that read them: loaded as the toolkit loads a document
// without schemas (values come as text), or validated against the schema folder of the source
// tree as a channel loads them (values come typed as the schemas declare them).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xml_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {

inline CComPtr<IXMLDOMDocument2> LoadFdtDocument(const std::string& text) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    EXPECT_EQ(S_OK, xml_LoadDocument(B(text), &doc, &parsed));
    EXPECT_EQ(VARIANT_TRUE, parsed) << text;
    return doc;
}

#ifdef XT_SCHEMA_DIR
inline CComPtr<IXMLDOMDocument2> LoadValidatedFdtDocument(
    const std::string& text,
    std::initializer_list<const char*> schemas = {"FDTDataTypesSchema.xml", "FDTHARTCommunicationSchema.xml"}) {
    CComPtr<IXMLDOMSchemaCollection> cache;
    EXPECT_EQ(S_OK, xt::CreateSchemaCache(&cache));
    for (const std::string name : schemas)
        EXPECT_EQ(S_OK, cache->add(B("x-schema:" + name), CComVariant((std::string(XT_SCHEMA_DIR) + "/" + name).c_str())));
    CComPtr<IXMLDOMDocument2> doc;
    EXPECT_EQ(S_OK, xt::CreateXmlDocument(&doc));
    EXPECT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IUnknown*>(cache.p))));
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, doc->loadXML(B(text), &ok));
    if (ok != VARIANT_TRUE) {
        CComPtr<IXMLDOMParseError> error;
        doc->get_parseError(&error);
        CComBSTR reason;
        if (error) error->get_reason(&reason);
        ADD_FAILURE() << Utf8(reason) << "\n" << text;
    }
    return doc;
}
#endif

}  // namespace xt::test
