// The schemas of the diagnosis answers a DTM writes, as a validating frame reads them: the online
// compare's result or communication error, and the device status.
#include "platform/xml/dom.h"
#include "platform/xml/schema_cache.h"

#include <gtest/gtest.h>

using namespace xt::xml;

namespace {

const std::string kSchemaDir = XT_SCHEMA_DIR;

// Each schema is registered under the same x-schema: name that the sample documents give in xmlns,
// which is how a namespace leads to its schema. The document keeps the cache through a shared
// pointer, so it outlives this function.
Document Validating() {
    auto cache = std::make_shared<SchemaCache>();
    for (const char* name : {"FDTDataTypesSchema.xml", "DTMOnlineCompareSchema.xml", "DTMDeviceStatusSchema.xml"}) {
        std::string reason;
        EXPECT_EQ(S_OK, cache->add(std::string("x-schema:") + name, kSchemaDir + "/" + name, &reason)) << reason;
    }
    Document doc;
    doc.setSchemas(std::move(cache));
    return doc;
}

// The tabs and spaces around the content belong to the sample: a document must validate with them
// in place.
std::string Compare(const std::string& content) {
    return "<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMOnlineCompareSchema.xml\" "
           "\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t" +
           content + " </FDT> ";
}
// flag is pasted into the attribute unescaped, so it must hold no quote, ampersand or angle
// bracket.
std::string Status(const std::string& flag) {
    return "<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDeviceStatusSchema.xml\" "
           "\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<DtmDeviceStatus fdt:statusFlag=\"" +
           flag + "\"/> </FDT> ";
}

TEST(DiagnosisSchemas, TheDocumentsADtmWritesAreValid) {
    // The CommunicationError text takes its element from the data types schema through the fdt
    // prefix, so it needs two schemas at once.
    for (const std::string& text :
         {Compare("<CompareResult statusFlag=\"equal\"/> "), Compare("<CompareResult statusFlag=\"notEqual\"/> "),
          Compare("<fdt:CommunicationError communicationError=\"dtmSpecific\" tag=\"tag\"/>"), Status("ok"),
          Status("error")}) {
        Document doc = Validating();
        EXPECT_TRUE(doc.loadXml(text)) << doc.parseError().reason << "\n" << text;
    }
}

TEST(DiagnosisSchemas, OtherContentIsRefused) {
    // The last case has a known root but lacks the status element inside it, so an empty root must
    // fail on its content.
    const std::pair<std::string, const char*> cases[] = {
        {Compare("<CompareResult statusFlag=\"same\"/>"), "is not one of the values of the enumeration"},
        {Compare("<CompareResult statusFlag=\"equal\"/><CompareResult statusFlag=\"equal\"/>"),
         "has content that its content model does not allow"},
        {Compare("<CompareResult/>"), "Required attribute 'statusFlag' is missing"},
        {Status("fine"), "is not one of the values of the enumeration"},
        {"<FDT xmlns=\"x-schema:DTMDeviceStatusSchema.xml\"/>", "has content that its content model does not allow"},
    };
    for (const auto& [text, reason] : cases) {
        Document doc = Validating();
        EXPECT_FALSE(doc.loadXml(text)) << text;
        // Only a part of the message is compared, so the wording around it may change freely.
        EXPECT_NE(std::string::npos, doc.parseError().reason.find(reason)) << doc.parseError().reason;
    }
}

}  // namespace
