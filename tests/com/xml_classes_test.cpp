/*
 * Checks that an XML document and a schema cache can be created by class id, and that neither
 * accepts aggregation.
 */
#include <gtest/gtest.h>

#include "platform/com_creation.h"
#include "platform/msxml.h"

namespace {

TEST(XmlClasses, DocumentAndSchemaCacheAreServedByThePlatform) {
    struct Case {
        const CLSID& clsid;
        const IID& iid;
    };
    for (const Case& c : {Case{CLSID_DOMDocument, IXMLDOMDocument2::iid},
                          Case{CLSID_XMLSchemaCache, IXMLDOMSchemaCollection::iid}}) {
        IUnknown* object = nullptr;
        ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, c.iid, reinterpret_cast<void**>(&object)), S_OK);
        IUnknown* aggregated = nullptr;
        // The object just created acts as the outer one, and IUnknown is the interface an
        // aggregating caller has to ask for.
        EXPECT_EQ(CoCreateInstance(c.clsid, object, CLSCTX_ALL, IUnknown::iid, reinterpret_cast<void**>(&aggregated)),
                  CLASS_E_NOAGGREGATION);
        object->Release();
    }
}

}  // namespace
