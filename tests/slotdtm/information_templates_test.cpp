// The module DTM's information templates as the frame receives them, byte for byte: the two
// templates share their device-type block, and sharing it must not change what either says.
#include <gtest/gtest.h>

#include <string_view>

#include "slotdtm_resources.h"

namespace {
using xt::slotdtm::kSlotDtmResources;

// Checks two embedded HTML resources of the module DTM against full copies of their text written
// out here. The golden strings hold the templates before formatting, so a %s in them is compared
// as two ordinary characters. Template fetches a resource from kSlotDtmResources by its id, and
// the one test sets the bytes it returns against the matching golden text. Tabs, line ends and the
// newline after the closing tag take part in the comparison, so reformatting these literals breaks
// the test.
constexpr char kGolden2010[] = R"(<?xml version="1.0"?>
<FDT xmlns="x-schema:DTMInformationSchema.xml" xmlns:fdt="x-schema:FDTDataTypesSchema.xml" xmlns:appId="x-schema:FDTApplicationIdSchema.xml">
	<DtmInfo>
		<FDTVersion major="1" minor="2"/>
		<fdt:VersionInformation name="%s DTM" readAccess="1" writeAccess="0" vendor="ORVEL" version="1.0" date="2025-07-24"/>%s%s
		<DtmDeviceTypes>
			<fdt:DtmDeviceType readAccess="1" writeAccess="0" deviceTypeInformation="">
				<fdt:VersionInformation name="%s" vendor="ORVEL" version="1.0" date="2025-07-24"/>
				<fdt:SupportedLanguages>
					<fdt:LanguageId languageId="1033"/>
				</fdt:SupportedLanguages>
				<fdt:BusCategories>
					<fdt:BusCategory busCategory="5198A23F-54CA-48FC-B33C-BA50AF7837C8" busCategoryName="ORVEL Kestro 7300 Communication">
						<fdt:CommunicationTypeEntry communicationType="required"/>
					</fdt:BusCategory>
					<fdt:BusCategory busCategory="98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D" busCategoryName="HART FSK">
						<fdt:CommunicationTypeEntry communicationType="supported"/>
					</fdt:BusCategory>
					<fdt:BusCategory busCategory="036D1498-387B-11D4-86E1-00E0987270B9" busCategoryName="HART">
						<fdt:CommunicationTypeEntry communicationType="supported"/>
					</fdt:BusCategory>
				</fdt:BusCategories>
				<fdt:DeviceIcon path="%s"/>
			</fdt:DtmDeviceType>
		</DtmDeviceTypes>
	</DtmInfo>
</FDT>
)";

// Beyond the shared block this text adds release="1", the schema paths, dtmDevTypeID, DtmDocuments
// and DataSetFormats. Both templates hold five %s: the name, two in the middle, the name again and
// the icon path. The middle two differ in use, since here they fill path attributes while in 2010
// they stand bare after the version element.
constexpr char kGolden2011[] = R"(<?xml version="1.0"?>
<FDT xmlns="x-schema:DTMInformationSchema.xml" xmlns:fdt="x-schema:FDTDataTypesSchema.xml" xmlns:appId="x-schema:FDTApplicationIdSchema.xml">
	<DtmInfo>
		<FDTVersion major="1" minor="2" release="1"/>
		<fdt:VersionInformation name="%s DTM" readAccess="1" writeAccess="0" vendor="ORVEL" version="1.0" date="2025-07-24"/>
		<DtmSchemaPaths>
			<DtmSchemaPath fdt:busCategory="036D1498-387B-11D4-86E1-00E0987270B9" fdt:path="%s"/>
			<DtmSchemaPath fdt:busCategory="98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D" fdt:path="%s"/>
		</DtmSchemaPaths>
		<DtmDeviceTypes>
			<fdt:DtmDeviceType readAccess="1" writeAccess="0" deviceTypeInformation="" dtmDevTypeID="2975AF50-E371-46bb-B6FB-C69E91105A14">
				<fdt:VersionInformation name="%s" vendor="ORVEL" version="1.0" date="2025-07-24"/>
				<fdt:SupportedLanguages>
					<fdt:LanguageId languageId="1033"/>
				</fdt:SupportedLanguages>
				<fdt:BusCategories>
					<fdt:BusCategory busCategory="5198A23F-54CA-48FC-B33C-BA50AF7837C8" busCategoryName="ORVEL Kestro 7300 Communication">
						<fdt:CommunicationTypeEntry communicationType="required"/>
					</fdt:BusCategory>
					<fdt:BusCategory busCategory="98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D" busCategoryName="HART FSK">
						<fdt:CommunicationTypeEntry communicationType="supported"/>
					</fdt:BusCategory>
					<fdt:BusCategory busCategory="036D1498-387B-11D4-86E1-00E0987270B9" busCategoryName="HART">
						<fdt:CommunicationTypeEntry communicationType="supported"/>
					</fdt:BusCategory>
				</fdt:BusCategories>
				<fdt:DeviceIcon path="%s"/>
				<fdt:DtmDocuments/>
				<fdt:DataSetFormats>
					<fdt:Current dataSetID="7CFF6541-FAFC-4F3C-A618-6447EF4E9611"/>
				</fdt:DataSetFormats>
			</fdt:DtmDeviceType>
		</DtmDeviceTypes>
	</DtmInfo>
</FDT>
)";

std::string_view Template(UINT id) {
    for (const xt::DataResource& resource : kSlotDtmResources.data)
        if (resource.type == RT_HTML && resource.id == id) return resource.bytes;
    // An id that is not found gives an empty view, which differs from either golden text and so
    // fails the comparison.
    return {};
}

TEST(ModuleInformationTemplates, AreTheGoldenBytes) {
    // The view built from the array ends at its first null character, so the literal's terminator
    // is not compared and resource bytes that included one would differ.
    EXPECT_EQ(std::string_view(kGolden2010), Template(2010));
    EXPECT_EQ(std::string_view(kGolden2011), Template(2011));
}

}  // namespace
