/*
 * Checks validation of XML documents against XDR schemas held in a SchemaCache. A cache is filled
 * from schema files or from text, handed to a Document, and consulted while loadXml parses; the
 * outcome is then read from the return value and from parseError, which carries a code, a reason
 * and a line. The tests cover documents that pass, the exact rule named when one fails, schemas
 * that are missing or broken, and the switches that turn validation off. The last two run loads on
 * several threads while another thread changes the shared cache.
 */
#include "platform/xml/dom.h"
#include "platform/xml/schema_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace xt::xml;

namespace {

// The folder comes from the build as a macro. Holding it as a std::string lets the tests append a
// file name with +.
const std::string kSchemaDir = XT_SCHEMA_DIR;
// Each name serves twice: as a file in the schema folder and, after "x-schema:", as the namespace
// the schema is registered under. The number of entries is compared with the cache's length, so a
// name listed twice would break those checks.
const char* const kSchemaFiles[] = {"FDTDataTypesSchema.xml",      "FDTApplicationIdSchema.xml",
                                    "DTMParameterSchema.xml",      "DTMInformationSchema.xml",
                                    "DTMStateSchema.xml",          "FDTHARTCommunicationSchema.xml",
                                    "FDTOperationPhaseSchema.xml", "DTMFunctionsSchema.xml",
                                    "DTMFunctionCallSchema.xml",   "FDTUserInformationSchema.xml",
                                    "DTMInitSchema.xml",           "DTMProtocolsSchema.xml",
                                    "DTMSystemTagListSchema.xml"};

// Uses EXPECT because ASSERT can only be used in functions returning void. A schema that fails to
// load is reported with its reason, and the remaining ones are still added.
std::shared_ptr<SchemaCache> FullCache() {
    auto cache = std::make_shared<SchemaCache>();
    for (const char* name : kSchemaFiles) {
        std::string reason;
        EXPECT_EQ(S_OK, cache->add(std::string("x-schema:") + name, kSchemaDir + "/" + name, &reason))
            << reason;
    }
    return cache;
}

// The document gets a pointer to a const cache: it can look schemas up but not add any. Since the
// cache is shared and not copied, a schema the caller adds later is seen by the document's next
// load.
Document Validating(std::shared_ptr<const SchemaCache> cache) {
    Document doc;
    doc.setSchemas(std::move(cache));
    return doc;
}

// Some invalid cases are made by editing this text: they search for " </Dtm" and for online
// followed by a quote. Both must stay findable, and the first occurrence must remain the intended
// one.
const char* const kStateDoc =
    "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMStateSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    "<DtmStateTransition><PreviousState fdt:dtmStateMachine=\"communicationSet\" />\n"
    "<CurrentState fdt:dtmStateMachine=\"online\" />\n </DtmStateTransition>\n</FDT>";

// Documents that must pass with the full cache. Some tests pick entries by position, [1] for the
// communication error and [3] for the HART connect request, so new documents belong at the end.
// The odd tabs and line breaks inside the tags are part of the input and must not upset parsing or
// validation.
const char* const kValidDocs[] = {
    kStateDoc,
    "<?xml version=\"1.0\"?><FDT \txmlns:fdt\t\t=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:fdtappid\t="
    "\"x-schema:FDTApplicationIdSchema.xml\"> \t<fdt:CommunicationError "
    "\t\tcommunicationError\t=\"noConnection\" "
    "\t\ttag\t\t\t\t\t=\"a&quot;b&amp;\" \t\terrorCode\t\t\t=\"80004005\" \t\tdescriptor\t\t\t=\"\" \t/> "
    "</FDT>",
    "<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t="
    "\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"persistent\" "
    "\tfdt:dataSetState\t=\"allDataLoaded\"> "
    "\t<BusInformation>\n<UserDefinedBus />\n</BusInformation> \t<DtmDevice fdt:tag=\"TT-1\"> \t "
    "\t<ExportedVariables>"
    "<fdt:DtmVariables fdt:name=\"x\" name=\"ExportedVariables\"/></ExportedVariables>\t</DtmDevice> </FDT> ",
    "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" \n     "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n    <ConnectRequest fdt:tag=\"PT-7\" "
    "preambleCount=\"5\" "
    "primaryMaster=\"1\" longFrameRequired=\"0\" fdt:systemTag=\"S\">\n        <LongAddress "
    "manufacturerId=\"26\" "
    "deviceTypeId=\"38\" address1=\"1\" address2=\"2\" address3=\"3\" />\n        <ShortAddress "
    "shortAddress=\"0\" />\n"
    "</ConnectRequest>\n</FDT>",
    "<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>"
    "<DataExchangeResponse commandNumber=\"3\" communicationReference=\"ref\" burstFrame=\"0\">\n"
    "<fdt:CommunicationData byteArray=\"0A0b\"/>\n<Status "
    "deviceStatus=\"64\">\n</Status>\n</DataExchangeResponse>\n</FDT>",
    "<FDT xmlns=\"x-schema:DTMInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
    "xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\"><DtmInfo><FDTVersion major=\"1\" minor=\"2\" "
    "release=\"1\" "
    "build=\"0\"/><fdt:VersionInformation name=\"N\" vendor=\"V\" version=\"2.0\" date=\"2006-01-01\"/>"
    "<DtmSchemaPaths><DtmSchemaPath fdt:busCategory=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\" "
    "fdt:path=\"C:\\x\"/>"
    "</DtmSchemaPaths><DtmDeviceTypes><fdt:DtmDeviceType fdt:readAccess=\"1\"><fdt:VersionInformation "
    "name=\"B\"/>"
    "</fdt:DtmDeviceType></DtmDeviceTypes></DtmInfo><appId:ApplicationId "
    "applicationId=\"fdtDiagnosis\"/></FDT>",
    // A module's parameters: its slave address inside the bus information.
    "<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t="
    "\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"transient\" \tfdt:dataSetState\t=\"default\"> "
    "\t<fdt:DtmDeviceType><fdt:VersionInformation name=\"M\"/></fdt:DtmDeviceType> \t<DtmDevice "
    "fdt:tag=\"M&amp;1\"> \t<fdt:ChannelReferences> <fdt:ChannelReference idref = \"C1\" /> "
    "</fdt:ChannelReferences>\t<BusInformation>\n<SlaveAddress slaveAddress=\"205\"/>\n</BusInformation>\t"
    "</DtmDevice> </FDT> ",
    // A child's parameters after the gateway wrote the address it found no slave address for.
    "<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    "<DtmDevice fdt:tag=\"T\"><BusInformation><MasterSlaveBus busAddress=\"205\"/></BusInformation>"
    "<BusInformation xmlns=\"\"><MasterSlaveBus busAddress=\"206\"/></BusInformation></DtmDevice></FDT>",
    // A HART channel's transaction answers: the device status with the command response or,
    // without one, the communication status.
    "<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>"
    "<DataExchangeResponse commandNumber=\"3\" communicationReference=\"r\" burstFrame=\"1\">\n"
    "<fdt:CommunicationData byteArray=\"0A\" />\n<Status deviceStatus=\"64\">\n<CommandResponse value=\"0\" /> "
    "</Status>\n</DataExchangeResponse>\n</FDT>",
    "<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>"
    "<DataExchangeResponse commandNumber=\"3\" communicationReference=\"r\" >\n \n<Status deviceStatus=\"0\">\n "
    "<CommunicationStatus value=\"130\" /></Status>\n</DataExchangeResponse>\n</FDT>",
    // The operation state a user interface asks a DTM's functions with, a function call, and the
    // function list of a DTM without functions.
    "<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\"\t\toperationPhase=\"notSupported\"/>",
    "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" "
    "xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\" xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\">"
    "<FDTFunctionCall func:functionId=\"3\" ops:operationPhase=\"runtime\"/></FDT>",
    "<?xml version=\"1.0\"?> <FDT xmlns          =\"x-schema:DTMFunctionsSchema.xml\" \t xmlns:fdt      "
    "=\"x-schema:FDTDataTypesSchema.xml\" \t xmlns:appId =\"x-schema:FDTApplicationIdSchema.xml\"> \t<Functions "
    "\t\tlabel    =\"Functions\" \t\tfdt:name =\"\" \t\thelp     =\"\" \t> \t\t  \t</Functions> </FDT>",
    "<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\"><FDTUserInformation userLevel=\"maintenance\"/></FDT>",
    "<FDT xmlns=\"x-schema:DTMInitSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
    "<fdt:VersionInformation name=\"ORVEL Kestro 7300 BusDTM\"/></fdt:DtmDeviceType></FDT>",
    "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMProtocolsSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    "<fdt:BusCategories>\n<fdt:BusCategory busCategory=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\">"
    "<fdt:CommunicationTypeEntry communicationType=\"supported\" /></fdt:BusCategory>\n</fdt:BusCategories>\n</FDT>",
    "<FDT xmlns=\"x-schema:DTMSystemTagListSchema.xml\"><DtmChildList><DtmSystemTagList><DtmSystemTag>A</DtmSystemTag>"
    "</DtmSystemTagList></DtmChildList></FDT>",
};

TEST(XmlSchema, TheSchemaFolderLoadsAndValidDocumentsPass) {
    auto cache = FullCache();
    // Checked before any document, because a missing schema would otherwise show up only as a
    // string of failed loads.
    EXPECT_EQ(std::size(kSchemaFiles), cache->length());
    for (const char* text : kValidDocs) {
        Document doc = Validating(cache);
        EXPECT_TRUE(doc.loadXml(text)) << doc.parseError().reason << "\n" << text;
    }
}

// One refused document. The field what only labels the failure message, text is a std::string
// because most rows build it from helpers, and reasonHas needs to be only a part of the reason
// reported.
struct Invalid {
    const char* what;
    std::string text;
    const char* reasonHas;
};

// Wraps a body in an FDT element whose default namespace is the HART schema. One case inserts
// extra attributes at offset 4, directly after "<FDT", so the result has to keep starting with
// those four characters.
std::string Hart(const std::string& body) {
    return "<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" "
           "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">" +
           body + "</FDT>";
}
// There is no default namespace here, so the outer FDT belongs to no schema and the rules being
// tested are those of the fdt:CommunicationError element inside it.
std::string CommError(const std::string& attrs) {
    return "<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:CommunicationError " + attrs + "/></FDT>";
}

TEST(XmlSchema, InvalidDocumentsAreRefusedWithTheRuleTheyBreak) {
    auto cache = FullCache();
    // Rows differ from a valid document in one respect where possible. For example, preambleCount
    // 300 is a number but exceeds the ui1 maximum of 255, "ABC" has an odd number of hex digits,
    // and "Runtime" differs from the allowed "runtime" only in case. Content model errors list the
    // children that were found, in order, or say "nothing" when there were none. Names are
    // reported with the prefix the document uses, as with fdt2:readAccess, although that attribute
    // is declared in the fdt schema.
    const Invalid cases[] = {
        {"wrong type",
         Hart("<ConnectRequest fdt:tag='t'><ShortAddress shortAddress='abc'/></ConnectRequest>"),
         "Attribute 'shortAddress' of element 'ShortAddress': the value \"abc\" is not of type ui1"},
        {"out of range",
         Hart("<ConnectRequest fdt:tag='t' preambleCount='300'><ShortAddress "
              "shortAddress='1'/></ConnectRequest>"),
         "Attribute 'preambleCount' of element 'ConnectRequest': the value \"300\" is not of type ui1"},
        {"wrong global type",
         Hart("<ConnectRequest fdt:tag='t'><ShortAddress shortAddress='1'/></ConnectRequest>")
             .replace(4, 0, " xmlns:fdt2='x-schema:FDTDataTypesSchema.xml' fdt2:readAccess='yes'"),
         "Attribute 'fdt2:readAccess' of element 'FDT': the value \"yes\" is not of type boolean"},
        {"missing required", Hart("<ConnectRequest><ShortAddress shortAddress='1'/></ConnectRequest>"),
         "Required attribute 'tag' is missing on element 'ConnectRequest'"},
        {"missing required own", CommError("communicationError='busy'"),
         "Required attribute 'tag' is missing on element 'fdt:CommunicationError'"},
        {"closed model element",
         Hart("<ConnectRequest fdt:tag='t'><ShortAddress shortAddress='1'><ShortAddress "
              "shortAddress='2'/></ShortAddress>"
              "</ConnectRequest>"),
         "Element 'ShortAddress' is not allowed in element 'ShortAddress' (closed content model)"},
        {"closed model foreign element",
         std::string(kStateDoc).replace(std::string(kStateDoc).find(" </Dtm"), 1, "<z:x xmlns:z='urn:z'/>"),
         "Element 'z:x' is not allowed in element 'DtmStateTransition' (closed content model)"},
        {"closed model attribute", CommError("communicationError='busy' tag='t' extra='1'"),
         "Attribute 'extra' is not declared for element 'fdt:CommunicationError' (closed content model)"},
        {"enumeration", CommError("communicationError='broken' tag='t'"),
         "the value \"broken\" is not one of the values of the enumeration"},
        {"enumeration global",
         std::string(kStateDoc).replace(std::string(kStateDoc).find("online\""), 6, "flying"),
         "Attribute 'fdt:dtmStateMachine' of element 'CurrentState': the value \"flying\" is not one of the "
         "values"},
        {"undeclared element", Hart("<Nonsense/>"),
         "Element 'Nonsense' is not declared in the schema \"x-schema:FDTHARTCommunicationSchema.xml\""},
        {"undeclared global attribute", Hart("<DisconnectRequest communicationReference='r' fdt:bogus='1'/>"),
         "Attribute 'fdt:bogus' is not declared in the schema \"x-schema:FDTDataTypesSchema.xml\""},
        {"sequence order",
         Hart("<ConnectRequest fdt:tag='t'><ShortAddress shortAddress='1'/><LongAddress manufacturerId='1' "
              "deviceTypeId='1' address1='1' address2='1' address3='1'/></ConnectRequest>"),
         "Element 'ConnectRequest' has content that its content model does not allow: ShortAddress, "
         "LongAddress"},
        {"missing element", Hart("<ConnectRequest fdt:tag='t'/>"),
         "Element 'ConnectRequest' has content that its content model does not allow: nothing"},
        {"one of",
         Hart("<DisconnectRequest communicationReference='r'/><DisconnectResponse "
              "communicationReference='r'/>"),
         "Element 'FDT' has content that its content model does not allow: DisconnectRequest, "
         "DisconnectResponse"},
        {"text in eltOnly",
         Hart("<ConnectRequest fdt:tag='t'>words<ShortAddress shortAddress='1'/></ConnectRequest>"),
         "Element 'ConnectRequest' may hold elements only"},
        {"empty content", Hart("<DisconnectRequest communicationReference='r'>x</DisconnectRequest>"),
         "Element 'DisconnectRequest' must be empty"},
        {"operation phase", "<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='Runtime'/>",
         "the value \"Runtime\" is not one of the values of the enumeration"},
        {"function id",
         "<FDT xmlns='x-schema:DTMFunctionCallSchema.xml' xmlns:func='x-schema:DTMFunctionsSchema.xml'>"
         "<FDTFunctionCall func:functionId='two'/></FDT>",
         "the value \"two\" is not of type i4"},
        {"bin.hex",
         Hart("<DataExchangeRequest commandNumber='1' communicationReference='r'><fdt:CommunicationData "
              "byteArray='ABC'/></DataExchangeRequest>"),
         "the value \"ABC\" is not of type bin.hex"},
    };
    for (const Invalid& c : cases) {
        Document doc = Validating(cache);
        EXPECT_FALSE(doc.loadXml(c.text)) << c.what;
        // Separates a broken schema rule from other load failures, which carry other codes: a
        // document that is not well-formed or whose schema is missing would also make loadXml
        // return false.
        EXPECT_EQ(XML_E_INVALID, doc.parseError().code) << c.what;
        EXPECT_NE(std::string::npos, doc.parseError().reason.find(c.reasonHas))
            << c.what << ": " << doc.parseError().reason;
        // Validation errors must point into the text as parse errors do; a line of 0 would mean
        // that the position was lost.
        EXPECT_GT(doc.parseError().line, 0) << c.what;
    }
}

TEST(XmlSchema, AMissingSchemaIsNamedSoItCanBeAddedAndTheLoadRetried) {
    // Holds only the data types schema, so the state document's default namespace is the one thing
    // that cannot be resolved.
    auto cache = std::make_shared<SchemaCache>();
    ASSERT_EQ(S_OK, cache->add("x-schema:FDTDataTypesSchema.xml", kSchemaDir + "/FDTDataTypesSchema.xml"));
    Document doc = Validating(cache);
    EXPECT_FALSE(doc.loadXml(kStateDoc));
    EXPECT_EQ(MakeHResult(0x800C0006u), doc.parseError().code);
    // The quote stands directly before the file name, without the "x-schema:" part, so a caller
    // can cut the name out of the reason and load that file.
    EXPECT_NE(std::string::npos, doc.parseError().reason.find("\"DTMStateSchema.xml\""));
    // The first and the last ".xml" must be the same place in the text, which rules out a second
    // file name in the reason.
    EXPECT_EQ(doc.parseError().reason.find(".xml"), doc.parseError().reason.rfind(".xml"));  // named once

    // The same Document is loaded again without a new setSchemas call. It finds the added schema
    // through the shared cache, and the successful load resets the earlier error to S_OK.
    ASSERT_EQ(S_OK, cache->add("x-schema:DTMStateSchema.xml", kSchemaDir + "/DTMStateSchema.xml"));
    EXPECT_TRUE(doc.loadXml(kStateDoc)) << doc.parseError().reason;
    EXPECT_EQ(S_OK, doc.parseError().code);

    // A declaration alone names a schema too (the communication error document declares fdtappid).
    EXPECT_FALSE(doc.loadXml(kValidDocs[1]));
    // The schema the document really uses, the data types, is in the cache, so the unused fdtappid
    // declaration is the only cause left for the refusal.
    EXPECT_NE(std::string::npos, doc.parseError().reason.find("\"FDTApplicationIdSchema.xml\""));
}

TEST(XmlSchema, WithoutCacheOrExternalResolutionNothingIsValidated) {
    // Well-formed but wrong in two ways: the enumeration value is unknown and the required tag is
    // missing. It loads only if validation does not run at all.
    const std::string broken = CommError("communicationError='broken'");
    Document plain;
    EXPECT_TRUE(plain.loadXml(broken));
    // One document is used for the whole sequence, showing that the switches take effect at the
    // next load. Turning external resolution back on must make the same text fail again, which
    // proves the cache was attached all along and only the switch had kept it out.
    Document off = Validating(FullCache());
    off.setResolveExternals(false);
    EXPECT_TRUE(off.loadXml(broken));
    off.setResolveExternals(true);
    EXPECT_FALSE(off.loadXml(broken));
    // External resolution is still on here, so the second switch alone is enough to stop
    // validation.
    off.setValidateOnParse(false);
    EXPECT_TRUE(off.loadXml(broken));
}

TEST(XmlSchema, ValidatedNodesKnowTheirDataType) {
    Document doc = Validating(FullCache());
    // The declared types become known during validation, so the load has to succeed before any
    // node can be asked for its type.
    ASSERT_TRUE(doc.loadXml(kValidDocs[3])) << doc.parseError().reason;
    // Only the prefix a is bound here. The third path also uses fdt, which comes from the
    // document's own declarations, so setting the property does not hide those.
    ASSERT_EQ(S_OK,
              doc.setProperty("SelectionNamespaces", "xmlns:a='x-schema:FDTHARTCommunicationSchema.xml'"));
    const std::pair<const char*, const char*> cases[] = {
        {"a:FDT/a:ConnectRequest/a:ShortAddress/@shortAddress", "ui1"},
        {"a:FDT/a:ConnectRequest/@primaryMaster", "boolean"},
        {"a:FDT/a:ConnectRequest/@fdt:tag", "string"},
    };
    for (const auto& [path, type] : cases) {
        Node n;
        ASSERT_EQ(S_OK, doc.node().selectSingleNode(path, n)) << path;
        EXPECT_EQ(type, n.typedValue().dataType) << path;
    }
}

// XDR content models in small schemas of their own.
TEST(XmlSchema, ContentModels) {
    // A schema made to exercise each kind of model. seq wants one a, then any number of b, then
    // optionally either c or n, but not both. many takes a and b in any order and number,
    // including none. mix allows text around its a elements, and open also admits elements from
    // other namespaces. The element n holds an i2 value, which ends at 32767.
    const char* const schema =
        "<Schema xmlns='urn:schemas-microsoft-com:xml-data' xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
        "<ElementType name='a' content='empty'/><ElementType name='b' content='empty'/><ElementType name='c' "
        "content='empty'/>"
        "<ElementType name='n' content='textOnly' dt:type='i2'/>"
        "<ElementType name='seq' content='eltOnly' model='closed'><element type='a'/><element type='b' "
        "minOccurs='0' maxOccurs='*'/>"
        "<group order='one' minOccurs='0'><element type='c'/><element type='n'/></group></ElementType>"
        "<ElementType name='many' content='eltOnly' order='many' model='closed'><element type='a'/><element "
        "type='b'/></ElementType>"
        "<ElementType name='mix' content='mixed' model='closed'><element type='a'/></ElementType>"
        "<ElementType name='open' content='eltOnly' model='open'><element type='a'/></ElementType>"
        "<ElementType name='r' content='mixed'><element type='seq'/><element type='many'/><element "
        "type='mix'/>"
        "<element type='open'/></ElementType></Schema>";
    auto cache = std::make_shared<SchemaCache>();
    std::string reason;
    // Added from text under a made-up namespace; no file is involved. The documents below refer to
    // it by exactly this name.
    ASSERT_EQ(S_OK, cache->addText("x-schema:M.xml", schema, &reason)) << reason;
    // In an open model the declared content is still required: open without an a fails even if a b
    // is present. Once a is there, an extra b is accepted because the schema declares it, while q
    // is refused because it lies in the schema's own namespace and is not declared there. For seq,
    // "c then n" fails because the group allows one choice, and 70000 fails on its type, not on
    // its position.
    const std::pair<const char*, bool> cases[] = {
        {"<seq><a/></seq>", true},
        {"<seq><a/><b/><b/><c/></seq>", true},
        {"<seq><a/><n>-7</n></seq>", true},
        {"<seq><a/><n>70000</n></seq>", false},
        {"<seq><a/><c/><n>1</n></seq>", false},
        {"<seq><b/></seq>", false},
        {"<seq><a/><a/></seq>", false},
        {"<many><b/><a/><b/></many>", true},
        {"<many/>", true},
        {"<many><c/></many>", false},
        {"<mix>t<a/>u<a/></mix>", true},
        {"<mix><b/></mix>", false},
        {"<open><z:x xmlns:z='urn:z'/><a/><b/></open>", true},
        {"<open><b/></open>", false},
        {"<open><a/><q/></open>", false},
        {"<open/>", false},
    };
    for (const auto& [body, valid] : cases) {
        Document doc = Validating(cache);
        EXPECT_EQ(valid, doc.loadXml(std::string("<r xmlns='x-schema:M.xml'>") + body + "</r>"))
            << body << ": " << doc.parseError().reason;
    }
    // Children past the first hundred and more are followed as the first ones are.
    std::string manyB;
    // With 300 b elements, the matcher must still know where it is in the sequence: a final c fits
    // the optional group, but another a does not, since the a position has long been passed. The
    // last case runs to 601 children.
    for (int i = 0; i < 300; ++i) manyB += "<b/>";
    for (const auto& [body, valid] : {std::pair{"<seq><a/>" + manyB + "<c/></seq>", true},
                                      std::pair{"<seq><a/>" + manyB + "<a/></seq>", false},
                                      std::pair{"<many>" + manyB + "<a/>" + manyB + "</many>", true}}) {
        Document doc = Validating(cache);
        EXPECT_EQ(valid, doc.loadXml("<r xmlns='x-schema:M.xml'>" + body + "</r>")) << doc.parseError().reason;
    }
}

TEST(XmlSchema, BrokenSchemasAreRefusedWithAReason) {
    // Leaves the Schema element open on purpose. The rows append their declarations and the
    // closing tag, except for the last one, which breaks off inside a tag to produce a plain parse
    // error with its line.
    const std::string head =
        "<Schema xmlns='urn:schemas-microsoft-com:xml-data' xmlns:dt='urn:schemas-microsoft-com:datatypes'>";
    // Each row breaks one rule that can be checked from the schema alone, such as a reference to
    // an element type it never declares, or a default "x" that is not a ui1. In XDR, maxOccurs is
    // either 1 or *, so 2 is refused even though it is a number.
    const std::pair<std::string, const char*> cases[] = {
        {"<NotASchema/>", "not an XDR Schema"},
        {head + "<ElementType name='a' dt:type='int17'/></Schema>", "Unknown data type \"int17\""},
        {head + "<ElementType name='a' content='eltOnly'><element type='b'/></ElementType></Schema>",
         "undeclared element \"b\""},
        {head + "<ElementType name='a' content='lots'/></Schema>", "Unknown content \"lots\""},
        {head + "<ElementType name='a'><attribute type='x'/></ElementType></Schema>", "has no AttributeType"},
        {head + "<AttributeType name='e' dt:type='enumeration'/></Schema>", "Enumeration without dt:values"},
        {head + "<AttributeType name='e' dt:type='ui1' default='x'/></Schema>",
         "default of AttributeType \"e\""},
        {head + "<ElementType name='a' content='eltOnly'><element type='p:b'/></ElementType></Schema>",
         "Undeclared prefix \"p\""},
        {head + "<ElementType name='a' content='eltOnly'><element type='a' "
                "maxOccurs='2'/></ElementType></Schema>",
         "maxOccurs"},
        {head + "<ElementType", "Line 1"},
    };
    for (const auto& [text, reasonHas] : cases) {
        // A fresh cache for each row lets the length check below prove that the refused schema
        // left nothing behind.
        SchemaCache cache;
        std::string reason;
        // Any failure code will do, because the rows fail at different stages; the reason text
        // tells them apart.
        EXPECT_TRUE(FAILED(cache.addText("x-schema:B.xml", text, &reason))) << text;
        EXPECT_NE(std::string::npos, reason.find(reasonHas)) << text << ": " << reason;
        EXPECT_EQ(0u, cache.length());
    }
}

// Schema folders come from case-blind file systems: a name that differs only in case is found.
TEST(XmlSchema, SchemaFileNamesMatchWithoutRegardToCase) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("xt_schema_case_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The copy is stored in a spelling that none of the lookups below use. Overwriting is allowed
    // so that a folder left over from an earlier run does not make the copy fail.
    fs::copy_file(kSchemaDir + "/DTMStateSchema.xml", dir / "dtmstateschema.XML",
                  fs::copy_options::overwrite_existing);
    SchemaCache cache;
    // Here the file on disk has mixed case and the request is in lower case; the next call mixes
    // the case on both sides.
    EXPECT_EQ(S_OK, cache.add("x-schema:FDTDataTypesSchema.xml", kSchemaDir + "/fdtdatatypesschema.xml"));
    EXPECT_EQ(S_OK, cache.add("x-schema:DTMStateSchema.xml", (dir / "DTMStateSchema.xml").string()));
    // The result is the spelling found on disk, not the one asked for, so the path can be opened
    // on a file system that does distinguish case.
    EXPECT_EQ((dir / "dtmstateschema.XML").string(),
              FindFileIgnoringCase((dir / "DtmStateSchema.xml").string()));
    std::string reason;
    // When no spelling matches, the error has its own code, and the reason contains the file name
    // that was asked for.
    EXPECT_EQ(XML_E_FILE_NOT_FOUND, cache.add("x-schema:Nope.xml", (dir / "Nope.xml").string(), &reason));
    EXPECT_NE(std::string::npos, reason.find("Nope.xml"));
    // The namespace itself is exact: a document must name the schema as the cache holds it.
    EXPECT_TRUE(cache.find("x-schema:DTMStateSchema.xml"));
    // Ignoring case applies to finding the file only. The schema stays registered under the
    // namespace string passed to add.
    EXPECT_FALSE(cache.find("x-schema:dtmstateschema.xml"));
    // The checks above use EXPECT, so a failed one does not end the test before the folder is
    // removed.
    fs::remove_all(dir);
}

// One cache, filled by one thread while others validate against it.
TEST(XmlSchema, ACacheIsSharedBetweenThreads) {
    auto cache = FullCache();
    std::vector<std::thread> threads;
    // The threads only count their failures and the main thread checks the total once after
    // joining, so the workers need no assertions of their own.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // Twenty rounds are more than the table has documents, so every thread validates each of
        // them at least once and several threads read the same schemas at the same time.
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                Document doc = Validating(cache);
                if (!doc.loadXml(kValidDocs[i % std::size(kValidDocs)])) ++failures;
                Document bad = Validating(cache);
                if (bad.loadXml("<a>\n<b>") || bad.parseError().line != 2) ++failures;
            }
        });
    }
    // Adds one and the same file under twenty different namespaces. The namespace is the key, so
    // each add creates a new entry, and the cache grows while the readers are looking schemas up.
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i)
            if (FAILED(cache->add("x-schema:Extra" + std::to_string(i) + ".xml",
                                  kSchemaDir + "/DTMStateSchema.xml")))
                ++failures;
    });
    // The lambdas capture the cache, the counter and the thread-local test data by reference, so
    // every thread has to finish before this function reads the results or returns.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    // Twenty entries on top of the full set; a smaller number would mean that an add was lost
    // among the concurrent reads.
    EXPECT_EQ(std::size(kSchemaFiles) + 20, cache->length());
}

// A schema replaced while documents are being checked against it stays alive for those checks
// (a freed declaration shows under the sanitizers).
TEST(XmlSchema, ASchemaReplacedDuringValidationStaysAliveForIt) {
    auto cache = FullCache();
    // Ends the readers once the replacing is done, since later loads would no longer overlap with
    // it. The limit of 500 rounds ends them in any case.
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread replacer([&] {
        // Adds the same namespace again and again, so each add swaps the entry for a newly parsed
        // schema with the same content. Validation results must not change, and any failure comes
        // from the swap itself.
        for (int i = 0; i < 50; ++i)
            if (FAILED(cache->add("x-schema:FDTDataTypesSchema.xml", kSchemaDir + "/FDTDataTypesSchema.xml")))
                ++failures;
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 500 && !stop; ++i) {
                Document doc = Validating(cache);
                // The state document takes its fdt:dtmStateMachine attributes from the very schema
                // being replaced, so every load has to read declarations that may be swapped out
                // at that moment.
                if (!doc.loadXml(kStateDoc)) ++failures;
            }
        });
    replacer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
