// Compiled-in resources of BusDTM: registry scripts (type "REGISTRY"), the DTM information
// templates (RT_HTML; %s marks what the DTM fills in) and the string table of its user messages.

#include "busdtm_resources.h"

#include "busdtm_ui_ids.h"
#include "devicelist_states_bitmap.h"
#include "dialog_pictures.h"
#include "platform/gdi.h"

#include <array>
#include <cstddef>

namespace xt::busdtm {

namespace {

// The script follows the registrar syntax: s marks a string value, val a named value beside the
// key's default one, and %MODULE% stands for the path of the module being registered. ForceRemove
// clears a key with all below it before writing it anew. NoRemove on CLSID matters most: that key
// is shared by every COM class on the machine and must outlive an unregistration. The class id
// stands here three times and has to agree with the one the class table pairs with script 101.
// ThreadingModel Free places the object in the multithreaded apartment.
constexpr char kScript101[] = R"(HKCR
{
	ForceRemove OrvelKestro7300.BusDTM.1 = s 'ORVEL Kestro 7300 BusDTM'
	{
		CLSID = s '{A63F9D27-8227-43E8-8680-00477172A617}'
	}
	ForceRemove OrvelKestro7300.BusDTM = s 'ORVEL Kestro 7300 BusDTM'
	{
		CLSID = s '{A63F9D27-8227-43E8-8680-00477172A617}'
		CurVer = s 'OrvelKestro7300.BusDTM.1'
	}
	NoRemove CLSID
	{
		ForceRemove {A63F9D27-8227-43E8-8680-00477172A617} = s 'ORVEL Kestro 7300 BusDTM'
		{
			ProgID = s 'OrvelKestro7300.BusDTM.1'
			VersionIndependentProgID = s 'OrvelKestro7300.BusDTM'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Free'
			}
			'TypeLib' = s '{E102B838-E743-4DFC-A1FB-ED382682E9D6}'
		}
	}
}
)";

// The channel is registered as Free like the DTM, so both live in the multithreaded apartment and
// can call each other there without marshaling. The type library id is the same in all six
// scripts, so a change of it has to be made in each of them.
constexpr char kScript106[] = R"(HKCR
{
	ForceRemove OrvelKestro7300.BusDTM_Channel.1 = s 'ORVEL Kestro 7300 Channel'
	{
		CLSID = s '{E320982C-B6E0-49ED-8AE6-E5DBB7C50A45}'
	}
	ForceRemove OrvelKestro7300.BusDTM_Channel = s 'ORVEL Kestro 7300 Channel'
	{
		CLSID = s '{E320982C-B6E0-49ED-8AE6-E5DBB7C50A45}'
		CurVer = s 'OrvelKestro7300.BusDTM_Channel.1'
	}
	NoRemove CLSID
	{
		ForceRemove {E320982C-B6E0-49ED-8AE6-E5DBB7C50A45} = s 'ORVEL Kestro 7300 Channel'
		{
			ProgID = s 'OrvelKestro7300.BusDTM_Channel.1'
			VersionIndependentProgID = s 'OrvelKestro7300.BusDTM_Channel'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Free'
			}
			'TypeLib' = s '{E102B838-E743-4DFC-A1FB-ED382682E9D6}'
		}
	}
}
)";

// Unlike the DTM and the channel, a control is bound to the thread of its window, hence
// ThreadingModel Apartment. The Control and Insertable keys mark the class as one a container may
// offer for embedding. ToolboxBitmap32 names bitmap 102 of this module, which is the RT_BITMAP
// entry of kData and not this script, though both carry the number 102. The ProgID keys have no
// ForceRemove here, so what already stands under them is kept and written over.
constexpr char kScript102[] = R"(HKCR
{
	OrvelKestro7300.BusDTM_ConfigCtrl.1 = s 'OrvelNexConfigCtrl Class'
	{
		CLSID = s '{C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A}'
	}
	OrvelKestro7300.BusDTM_ConfigCtrl = s 'OrvelNexConfigCtrl Class'
	{
		CLSID = s '{C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A}'
		CurVer = s 'OrvelKestro7300.BusDTM_ConfigCtrl.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A} = s 'OrvelNexConfigCtrl Class'
		{
			ProgID = s 'OrvelKestro7300.BusDTM_ConfigCtrl.1'
			VersionIndependentProgID = s 'OrvelKestro7300.BusDTM_ConfigCtrl'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			ForceRemove 'Control'
			ForceRemove 'Insertable'
			ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 102'
			'MiscStatus' = s '0'
			{
				'1' = s '131473'
			}
			'TypeLib' = s '{E102B838-E743-4DFC-A1FB-ED382682E9D6}'
			'Version' = s '1.0'
		}
	}
}
)";

// The double underscore belongs to this ProgID and is spelled alike in all its places; a client
// that looks the class up by name has to use it too. There is no ToolboxBitmap32, since kData
// holds a toolbox picture for the configuration control alone.
constexpr char kScript119[] = R"(HKCR
{
	OrvelKestro7300.BusDTM__DeviceListCtrl.1 = s 'Device List'
	{
		CLSID = s '{BDFA0559-9171-4087-803C-9F1F2F21717A}'
	}
	ForceRemove OrvelKestro7300.BusDTM__DeviceListCtrl = s 'Device List'
	{
		CLSID = s '{BDFA0559-9171-4087-803C-9F1F2F21717A}'
		CurVer = s 'OrvelKestro7300.BusDTM__DeviceListCtrl.1'
	}
	NoRemove CLSID
	{
		ForceRemove {BDFA0559-9171-4087-803C-9F1F2F21717A} = s 'Device List'
		{
			ProgID = s 'OrvelKestro7300.BusDTM__DeviceListCtrl.1'
			VersionIndependentProgID = s 'OrvelKestro7300.BusDTM__DeviceListCtrl'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			ForceRemove 'Control'
			ForceRemove 'Insertable'
			'MiscStatus' = s '0'
			{
				'1' = s '131473'
			}
			'TypeLib' = s '{E102B838-E743-4DFC-A1FB-ED382682E9D6}'
			'Version' = s '1.0'
		}
	}
}
)";

// Registered as the device list is, as an Apartment control without a toolbox picture, but here
// neither ProgID key has ForceRemove.
constexpr char kScript111[] = R"(HKCR
{
	OrvelKestro7300.BusDTM_SetDevDtmAddrCtrl.1 = s 'SetDevDtmAddrCtrl Class'
	{
		CLSID = s '{9438544C-8344-4D9E-BAB5-FBC12A13FD5A}'
	}
	OrvelKestro7300.BusDTM_SetDevDtmAddrCtrl = s 'SetDevDtmAddrCtrl Class'
	{
		CLSID = s '{9438544C-8344-4D9E-BAB5-FBC12A13FD5A}'
		CurVer = s 'OrvelKestro7300.BusDTM_SetDevDtmAddrCtrl.1'
	}
	NoRemove CLSID
	{
		ForceRemove {9438544C-8344-4D9E-BAB5-FBC12A13FD5A} = s 'SetDevDtmAddrCtrl Class'
		{
			ProgID = s 'OrvelKestro7300.BusDTM_SetDevDtmAddrCtrl.1'
			VersionIndependentProgID = s 'OrvelKestro7300.BusDTM_SetDevDtmAddrCtrl'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			ForceRemove 'Control'
			ForceRemove 'Insertable'
			'MiscStatus' = s '0'
			{
				'1' = s '131473'
			}
			'TypeLib' = s '{E102B838-E743-4DFC-A1FB-ED382682E9D6}'
			'Version' = s '1.0'
		}
	}
}
)";

// This class has no Control or Insertable key, as it is no user interface, yet it is Apartment
// where the DTM and the channel are Free. Created from the multithreaded apartment, it is
// therefore placed in a single-threaded one and called through a proxy.
constexpr char kScript104[] = R"(HKCR
{
	OrvelKestro7300.BusDTM_Thread.1 = s 'ORVEL Kestro 7300 BusDTM Thread'
	{
		CLSID = s '{10F06CD7-DD1E-4541-BE12-93323B3214A4}'
	}
	ForceRemove OrvelKestro7300.BusDTM_Thread = s 'ORVEL Kestro 7300 BusDTM Thread'
	{
		CLSID = s '{10F06CD7-DD1E-4541-BE12-93323B3214A4}'
		CurVer = s 'OrvelKestro7300.BusDTM_Thread.1'
	}
	NoRemove CLSID
	{
		ForceRemove {10F06CD7-DD1E-4541-BE12-93323B3214A4} = s 'ORVEL Kestro 7300 BusDTM Thread'
		{
			ProgID = s 'OrvelKestro7300.BusDTM_Thread.1'
			VersionIndependentProgID = s 'OrvelKestro7300.BusDTM_Thread'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'TypeLib' = s '{E102B838-E743-4DFC-A1FB-ED382682E9D6}'
		}
	}
}
)";

// The DTM information document of FDT 1.2 frames: DTM version, date, free text, device types.
constexpr char kInformation2010[] = R"(<?xml version="1.0"?>
<FDT xmlns="x-schema:DTMInformationSchema.xml" xmlns:fdt="x-schema:FDTDataTypesSchema.xml" xmlns:appId="x-schema:FDTApplicationIdSchema.xml">
	<DtmInfo>
		<FDTVersion major="1" minor="2"/>
		<fdt:VersionInformation name="ORVEL Kestro 7300 Communication DTM" readAccess="1" writeAccess="0" vendor="ORVEL" version="%s" date="%s"/>
		%s
		<DtmDeviceTypes>
%s
		</DtmDeviceTypes>
	</DtmInfo>
</FDT>
)";

// The same for FDT 1.2.1 frames, with the folder of the DTM's own schemas in place of the free
// text: DTM version, date, schema folder, device types.
constexpr char kInformation2020[] = R"(<?xml version="1.0"?>
<FDT xmlns="x-schema:DTMInformationSchema.xml" xmlns:fdt="x-schema:FDTDataTypesSchema.xml" xmlns:appId="x-schema:FDTApplicationIdSchema.xml">
	<DtmInfo>
		<FDTVersion major="1" minor="2" release="1"/>
		<fdt:VersionInformation name="ORVEL Kestro 7300 Communication DTM" readAccess="1" writeAccess="0" vendor="ORVEL" version="%s" date="%s"/>
		<DtmSchemaPaths>
			<DtmSchemaPath fdt:busCategory="5198A23F-54CA-48FC-B33C-BA50AF7837C8" fdt:path="%s"/>
		</DtmSchemaPaths>
		<DtmDeviceTypes>
%s
		</DtmDeviceTypes>
	</DtmInfo>
</FDT>
)";

// Two texts as one, at compile time.
template <std::size_t N, std::size_t M>
constexpr std::array<char, N + M - 1> Join(const char (&first)[N], const char (&second)[M]) {
    // N and M both count a terminating zero and the result needs one, hence N + M - 1: "ab" and
    // "cd" (3 and 3) make 5 characters, a, b, c, d and the zero.
    std::array<char, N + M - 1> joined{};
    for (std::size_t i = 0; i + 1 < N; ++i) joined[i] = first[i];
    // Starts on the place of the first text's terminator and copies the second one's along, so
    // that data() can be used as a C string.
    for (std::size_t i = 0; i < M; ++i) joined[N - 1 + i] = second[i];
    return joined;
}

// The device type the DTM serves, the same in both templates up to its icon: date, icon path.
constexpr char kDeviceTypeStart[] = R"(			<fdt:DtmDeviceType readAccess="1" writeAccess="0">
				<fdt:VersionInformation name="ORVEL Kestro 7300 BusDTM" vendor="ORVEL" version="2.0" date="%s"/>
				<fdt:SupportedLanguages>
					<fdt:LanguageId languageId="1033"/>
					<fdt:LanguageId languageId="1031"/>
				</fdt:SupportedLanguages>
				<fdt:BusCategories>
					<fdt:BusCategory busCategory="5198A23F-54CA-48FC-B33C-BA50AF7837C8" busCategoryName="ORVEL Kestro 7300 Communication">
						<fdt:CommunicationTypeEntry communicationType="supported"/>
					</fdt:BusCategory>
				</fdt:BusCategories>
				<fdt:DeviceIcon path="%s"/>
)";

// FDT 1.2 frames: date, icon path.
constexpr auto kDeviceType2021 = Join(kDeviceTypeStart, R"(			</fdt:DtmDeviceType>)");

// FDT 1.2.1 frames also learn the data-set format: date, icon path, data-set id.
constexpr auto kDeviceType2022 = Join(kDeviceTypeStart, R"(				<fdt:DataSetFormats>
					<fdt:Current dataSetID="%s"/>
				</fdt:DataSetFormats>
			</fdt:DtmDeviceType>)");

// Ids 116 and 117 are IDS_SetDtmAddressInstructions and IDS_WarningDuplicateDtmAddress of
// busdtm_ui_ids.h, so a number changed in one place must be changed in the other. The line breaks
// are part of the texts.
constexpr xt::StringResource kStrings[] = {
    {109, "SetParameters for the new DeviceDTM failed!"},
    {116, "A new DeviceDTM was attached. Please \nverify the information for the new DeviceDTM."},
    {117, "This address (unit/slot) is already used by another DTM!"},
    {2062,
     "The connection to ORVEL Kestro 7300 seems to be disturbed.\n\nAll connections will be closed and the "
     "communication DTM is going offline."},
    {2063, "Unable to connect to ORVEL Kestro 7300."},
};

// The configuration control's picture in a frame's toolbox, as its registration names it.
constexpr auto kToolboxBitmap = xt::dialog_pictures::Icon({0x00, 0x64, 0xC8}, xt::dialog_pictures::Mark::kNone);

// An entry is told apart by type and id together: 102 is both a script and a bitmap. The templates
// go in pairs, 2010 with device type 2021 for FDT 1.2 and 2020 with 2022 for FDT 1.2.1, and the
// filled device type goes into the last %s of its information document. The pairs take different
// values in their %s places: the third of 2010 is free text and that of 2020 a folder, while 2021
// takes two values and 2022 three.
const xt::DataResource kData[] = {
    {"REGISTRY", 101, kScript101},
    {"REGISTRY", 106, kScript106},
    {"REGISTRY", 102, kScript102},
    {"REGISTRY", 119, kScript119},
    {"REGISTRY", 111, kScript111},
    {"REGISTRY", 104, kScript104},
    {RT_HTML, 2010, kInformation2010},
    {RT_HTML, 2020, kInformation2020},
    {RT_HTML, 2021, kDeviceType2021.data()},
    {RT_HTML, 2022, kDeviceType2022.data()},
    {RT_BITMAP, 102, xt::dialog_pictures::BytesOf(kToolboxBitmap)},
    {RT_BITMAP, 6504, DeviceListStatesBitmap()},
    // The set-address dialog's icons.
    {RT_ICON, IDI_Information, xt::dialog_pictures::BytesOf(xt::dialog_pictures::kInformation)},
    {RT_ICON, IDI_Warning, xt::dialog_pictures::BytesOf(xt::dialog_pictures::kWarning)},
};

}  // namespace

// A const at namespace scope is local to its source by default; the extern declaration in the
// header is what lets the class table link to this one. It stands after kStrings and kData because
// variables of one source are initialized in the order of their definition.
const xt::ResourceTable kBusDTMResources{kStrings, kData};
}  // namespace xt::busdtm
