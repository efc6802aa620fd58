// Compiled-in resources of SlotDtm: registry scripts (type "REGISTRY"), the DTM information
// templates (RT_HTML; in order the module name, the HART and HART FSK schema paths, the module
// name again and the icon path fill them), the string table and the user interfaces' dialogs.

#include "slotdtm_resources.h"

#include "platform/gdi.h"
#include "slotdtm_icons.h"
#include "slotdtm_rowimages.h"

#include "ui/slotdtm_dialogs.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace xt::slotdtm {

namespace {

// Each registry script repeats its class id from slotdtm_ids.h as text, here
// CLSID_HartGateway73K1200G, and LIBID_SlotDtmLib under TypeLib, so a changed id has to be changed
// in both places. NoRemove keeps the shared CLSID key when the class is unregistered; ForceRemove
// clears an old key before it is written anew. The registrar puts the library's path in place of
// %MODULE%. With ThreadingModel Free, COM creates the gateway in the multithreaded apartment,
// while the channel, the controls and the thread class are Apartment.
constexpr char kScript150[] = R"(HKCR
{
	ForceRemove OrvelKestro7300.OrvelHartDTM.1 = s 'ORVEL 73K-1200G HART Gateway DTM'
	{
		CLSID = s '{861BEC74-2F46-480E-A3AC-B84C6B825A78}'
	}
	ForceRemove OrvelKestro7300.OrvelHartDTM = s 'ORVEL 73K-1200G HART Gateway DTM'
	{
		CLSID = s '{861BEC74-2F46-480E-A3AC-B84C6B825A78}'
		CurVer = s 'OrvelKestro7300.OrvelHartDTM.1'
	}
	NoRemove CLSID
	{
		ForceRemove {861BEC74-2F46-480E-A3AC-B84C6B825A78} = s 'ORVEL 73K-1200G HART Gateway DTM'
		{
			ProgID = s 'OrvelKestro7300.OrvelHartDTM.1'
			VersionIndependentProgID = s 'OrvelKestro7300.OrvelHartDTM'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Free'
			}
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
		}
	}
}
)";

// ThreadingModel Apartment ties the channel to the single-threaded apartment it is created in, so
// calls from the gateway's multithreaded apartment are normally marshaled to it. CurVer leads from
// the unversioned ProgID to the one ending in .1, so the two have to change together when the
// version does.
constexpr char kScript200[] = R"(HKCR
{
	ForceRemove OrvelKestro7300.Hart73K1200G_HartChannel.1 = s 'HartCommChannel'
	{
		CLSID = s '{C4C30B86-99D3-4776-A69D-B6741EF509CC}'
	}
	ForceRemove OrvelKestro7300.Hart73K1200G_HartChannel = s 'HartCommChannel'
	{
		CLSID = s '{C4C30B86-99D3-4776-A69D-B6741EF509CC}'
		CurVer = s 'OrvelKestro7300.Hart73K1200G_HartChannel.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C4C30B86-99D3-4776-A69D-B6741EF509CC} = s 'HartCommChannel'
		{
			ProgID = s 'OrvelKestro7300.Hart73K1200G_HartChannel.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Hart73K1200G_HartChannel'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
		}
	}
}
)";

// A control needs more keys than the channel: Control and Insertable mark it for containers, and
// Version 1.0 agrees with the type library version 1, 0 in DeliverableDefinition. MiscStatus 0
// holds for display aspects without a subkey of their own; the subkey '1' gives the content aspect
// its own value. The versioned ProgID has no ForceRemove, so an existing key stays and its values
// are overwritten.
constexpr char kScript201[] = R"(HKCR
{
	OrvelKestro7300.Hart73K1200G_DeviceListCtrl.1 = s 'Device List'
	{
		CLSID = s '{B41314E9-98E5-4EBB-8A75-7E6A93E899FB}'
	}
	ForceRemove OrvelKestro7300.Hart73K1200G_DeviceListCtrl = s 'Device List'
	{
		CLSID = s '{B41314E9-98E5-4EBB-8A75-7E6A93E899FB}'
		CurVer = s 'OrvelKestro7300.Hart73K1200G_DeviceListCtrl.1'
	}
	NoRemove CLSID
	{
		ForceRemove {B41314E9-98E5-4EBB-8A75-7E6A93E899FB} = s 'Device List'
		{
			ProgID = s 'OrvelKestro7300.Hart73K1200G_DeviceListCtrl.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Hart73K1200G_DeviceListCtrl'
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
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
			'Version' = s '1.0'
		}
	}
}
)";

// Neither ProgID has ForceRemove here, so only the key below CLSID is cleared before registration.
// The script's id is not the dialog's: the script is 275, while kDialogs lists kHartSettingsDialog
// under 276.
constexpr char kScript275[] = R"(HKCR
{
	OrvelKestro7300.OrvelHartDTM_HartSettings.1 = s 'HartSettingsCtrl Class'
	{
		CLSID = s '{0B6BBC6B-1144-427A-A7B1-3205AC41601F}'
	}
	OrvelKestro7300.OrvelHartDTM_HartSettings = s 'HartSettingsCtrl Class'
	{
		CLSID = s '{0B6BBC6B-1144-427A-A7B1-3205AC41601F}'
		CurVer = s 'OrvelKestro7300.OrvelHartDTM_HartSettings.1'
	}
	NoRemove CLSID
	{
		ForceRemove {0B6BBC6B-1144-427A-A7B1-3205AC41601F} = s 'HartSettingsCtrl Class'
		{
			ProgID = s 'OrvelKestro7300.OrvelHartDTM_HartSettings.1'
			VersionIndependentProgID = s 'OrvelKestro7300.OrvelHartDTM_HartSettings'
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
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
			'Version' = s '1.0'
		}
	}
}
)";

// The ProgID ends in GetAddrForDtm, shorter than the class name, so it cannot be derived from that
// name; a client that creates the control by ProgID needs this exact text.
constexpr char kScript228[] = R"(HKCR
{
	OrvelKestro7300.Hart73K1200G_GetAddrForDtm.1 = s 'GetNewAddressForDtmCtrl Class'
	{
		CLSID = s '{AED5344A-F142-4C52-926D-790B2A739061}'
	}
	OrvelKestro7300.Hart73K1200G_GetAddrForDtm = s 'GetNewAddressForDtmCtrl Class'
	{
		CLSID = s '{AED5344A-F142-4C52-926D-790B2A739061}'
		CurVer = s 'OrvelKestro7300.Hart73K1200G_GetAddrForDtm.1'
	}
	NoRemove CLSID
	{
		ForceRemove {AED5344A-F142-4C52-926D-790B2A739061} = s 'GetNewAddressForDtmCtrl Class'
		{
			ProgID = s 'OrvelKestro7300.Hart73K1200G_GetAddrForDtm.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Hart73K1200G_GetAddrForDtm'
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
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
			'Version' = s '1.0'
		}
	}
}
)";

// Easily mixed up with script 226, whose names differ only by "And". The CLSID beginning 12C8B928
// has to be the one in the kClasses row that names script 227; with the two exchanged,
// registration would write the other control's keys.
constexpr char kScript227[] = R"(HKCR
{
	OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr.1 = s 'SetDevAndDtmAddrCtrl Class'
	{
		CLSID = s '{12C8B928-C2A4-4488-BB69-9FF7C8ACD61E}'
	}
	OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr = s 'SetDevAndDtmAddrCtrl Class'
	{
		CLSID = s '{12C8B928-C2A4-4488-BB69-9FF7C8ACD61E}'
		CurVer = s 'OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr.1'
	}
	NoRemove CLSID
	{
		ForceRemove {12C8B928-C2A4-4488-BB69-9FF7C8ACD61E} = s 'SetDevAndDtmAddrCtrl Class'
		{
			ProgID = s 'OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr'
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
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
			'Version' = s '1.0'
		}
	}
}
)";

// The counterpart of script 227 without "And", with the CLSID beginning 9957B660. This ProgID ends
// in Ctrl, while that of 227 does not.
constexpr char kScript226[] = R"(HKCR
{
	OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl.1 = s 'SetDevDtmAddrCtrl Class'
	{
		CLSID = s '{9957B660-DA04-4D58-8435-4D896D7505AC}'
	}
	OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl = s 'SetDevDtmAddrCtrl Class'
	{
		CLSID = s '{9957B660-DA04-4D58-8435-4D896D7505AC}'
		CurVer = s 'OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl.1'
	}
	NoRemove CLSID
	{
		ForceRemove {9957B660-DA04-4D58-8435-4D896D7505AC} = s 'SetDevDtmAddrCtrl Class'
		{
			ProgID = s 'OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl'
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
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
			'Version' = s '1.0'
		}
	}
}
)";

// The CLSID stands in three places: below each ProgID and as the key below CLSID. They have to
// agree, or a ProgID would lead to a class id this script does not register.
constexpr char kScript229[] = R"(HKCR
{
	OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl.1 = s 'SetSlaveAddrCtrl Class'
	{
		CLSID = s '{5431A449-8A49-42DF-B00B-06B09AAC2F1E}'
	}
	OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl = s 'SetSlaveAddrCtrl Class'
	{
		CLSID = s '{5431A449-8A49-42DF-B00B-06B09AAC2F1E}'
		CurVer = s 'OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl.1'
	}
	NoRemove CLSID
	{
		ForceRemove {5431A449-8A49-42DF-B00B-06B09AAC2F1E} = s 'SetSlaveAddrCtrl Class'
		{
			ProgID = s 'OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl'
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
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
			'Version' = s '1.0'
		}
	}
}
)";

// The thread class is no control, so it has no Control, Insertable or MiscStatus keys. Its id 2012
// follows the information templates 2010 and 2011, but belongs to the REGISTRY type and not to
// RT_HTML.
constexpr char kScript2012[] = R"(HKCR
{
	OrvelKestro7300.Hart73K1200G_Thread.1 = s 'Custom DTM Thread'
	{
		CLSID = s '{C559ED52-EB6C-4CFC-B4D2-0B517EBD7DBB}'
	}
	ForceRemove OrvelKestro7300.Hart73K1200G_Thread = s 'Custom DTM Thread'
	{
		CLSID = s '{C559ED52-EB6C-4CFC-B4D2-0B517EBD7DBB}'
		CurVer = s 'OrvelKestro7300.Hart73K1200G_Thread.1'
	}
	NoRemove CLSID
	{
		ForceRemove {C559ED52-EB6C-4CFC-B4D2-0B517EBD7DBB} = s 'Custom DTM Thread'
		{
			ProgID = s 'OrvelKestro7300.Hart73K1200G_Thread.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Hart73K1200G_Thread'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
		}
	}
}
)";

// Built like script 150, with CLSID_HartGateway73K2400G as its class id, the same type library and
// the threading model Free.
constexpr char kScript151[] = R"(HKCR
{
	ForceRemove OrvelKestro7300.Orvel73K2400G.1 = s 'ORVEL 73K-2400G HART Gateway DTM'
	{
		CLSID = s '{FF340A1B-2B06-4EA5-A3C2-364D90375CB9}'
	}
	ForceRemove OrvelKestro7300.Orvel73K2400G = s 'ORVEL 73K-2400G HART Gateway DTM'
	{
		CLSID = s '{FF340A1B-2B06-4EA5-A3C2-364D90375CB9}'
		CurVer = s 'OrvelKestro7300.Orvel73K2400G.1'
	}
	NoRemove CLSID
	{
		ForceRemove {FF340A1B-2B06-4EA5-A3C2-364D90375CB9} = s 'ORVEL 73K-2400G HART Gateway DTM'
		{
			ProgID = s 'OrvelKestro7300.Orvel73K2400G.1'
			VersionIndependentProgID = s 'OrvelKestro7300.Orvel73K2400G'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Free'
			}
			'TypeLib' = s '{43E09983-B38C-4372-AAAC-936275414261}'
		}
	}
}
)";

// The device type both templates describe: its name, languages, bus categories and icon.
constexpr char kDeviceTypeBody[] = R"(				<fdt:VersionInformation name="%s" vendor="ORVEL" version="1.0" date="2025-07-24"/>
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
)";

// Opens FDT, DtmInfo, DtmDeviceTypes and DtmDeviceType and leaves them open for the body and the
// tail. The second and third %s stand outside any attribute, straight after the VersionInformation
// element, so their text becomes content of DtmInfo. The template escapes nothing: an ampersand or
// a quote in a value has to arrive escaped.
constexpr char kInformation2010Head[] = R"(<?xml version="1.0"?>
<FDT xmlns="x-schema:DTMInformationSchema.xml" xmlns:fdt="x-schema:FDTDataTypesSchema.xml" xmlns:appId="x-schema:FDTApplicationIdSchema.xml">
	<DtmInfo>
		<FDTVersion major="1" minor="2"/>
		<fdt:VersionInformation name="%s DTM" readAccess="1" writeAccess="0" vendor="ORVEL" version="1.0" date="2025-07-24"/>%s%s
		<DtmDeviceTypes>
			<fdt:DtmDeviceType readAccess="1" writeAccess="0" deviceTypeInformation="">
)";

// Closes the four elements the head opened, innermost first. It holds no %s, so the icon path in
// the body stays the last value filled in.
constexpr char kInformation2010Tail[] = R"(			</fdt:DtmDeviceType>
		</DtmDeviceTypes>
	</DtmInfo>
</FDT>
)";

// The FDT 1.2.1 form of the document. Its three %s take the same values in the same order as those
// of template 2010, but the schema paths are attributes here, HART first and HART FSK second;
// exchanging the two elements would give each bus category the other's path. Both category ids
// have to match those in kDeviceTypeBody.
constexpr char kInformation2011Head[] = R"(<?xml version="1.0"?>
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
)";

// Adds the documents and data set format after the icon, still inside DtmDeviceType. This is why
// kDeviceTypeBody must not close that element itself.
constexpr char kInformation2011Tail[] = R"(				<fdt:DtmDocuments/>
				<fdt:DataSetFormats>
					<fdt:Current dataSetID="7CFF6541-FAFC-4F3C-A618-6447EF4E9611"/>
				</fdt:DataSetFormats>
			</fdt:DtmDeviceType>
		</DtmDeviceTypes>
	</DtmInfo>
</FDT>
)";

// The parts one after the other, as one text with a closing NUL.
template <std::size_t... N>
constexpr auto Join(const char (&... parts)[N]) {
    // Each N counts its literal's closing NUL, so the sum less the number of parts is the text's
    // length, and the 1 added makes room for one final NUL. Parts "ab" and "cde" have N 3 and 4: 7
    // - 2 + 1 = 6, five characters and the NUL. The braces zero the array, which supplies that
    // NUL.
    std::array<char, (N + ...) - sizeof...(N) + 1> text{};
    // Runs on across all parts and ends at the last element, which is never written and stays NUL.
    std::size_t at = 0;
    // The length N - 1 leaves out each part's own NUL. Copied along, it would stand in the middle
    // of the document, and a reader that stops at a NUL would see only the head.
    for (const std::string_view part : {std::string_view(parts, N - 1)...})
        for (const char c : part) text[at++] = c;
    return text;
}

// The arguments are in document order, which also fixes the order of the %s: three in the head,
// two in the body, none in the tail.
constexpr auto kInformation2010 = Join(kInformation2010Head, kDeviceTypeBody, kInformation2010Tail);
// Shares kDeviceTypeBody with 2010, so a change to the languages, bus categories or icon element
// reaches both documents. A %s added there would shift or extend the values for both.
constexpr auto kInformation2011 = Join(kInformation2011Head, kDeviceTypeBody, kInformation2011Tail);

// Leaves the closing NUL out of the length, though it still follows the text in memory. The view
// does not own the characters: the array passed in has to outlive it, as the two namespace-scope
// constants do.
constexpr std::string_view TextOf(const auto& joined) { return {joined.data(), joined.size() - 1}; }

// The REGISTRY ids have to match the script numbers in kClasses, and ids need to be unique only
// within a type. The row images are given with an explicit length because bitmap data can contain
// zero bytes, at which a length taken up to a NUL would end.
const xt::DataResource kData[] = {
    {"REGISTRY", 150, kScript150},
    {"REGISTRY", 200, kScript200},
    {"REGISTRY", 201, kScript201},
    {"REGISTRY", 275, kScript275},
    {"REGISTRY", 228, kScript228},
    {"REGISTRY", 227, kScript227},
    {"REGISTRY", 226, kScript226},
    {"REGISTRY", 229, kScript229},
    {"REGISTRY", 2012, kScript2012},
    {"REGISTRY", 151, kScript151},
    {RT_HTML, 2010, TextOf(kInformation2010)},
    {RT_HTML, 2011, TextOf(kInformation2011)},
    // The address dialogs' icons.
    {RT_ICON, 230, BytesOf(kWarningIcon)},
    {RT_ICON, 231, BytesOf(kInformationIcon)},
    {RT_ICON, 232, BytesOf(kErrorMarkerIcon)},
    {RT_ICON, 233, BytesOf(kChangedMarkerIcon)},
    {RT_BITMAP, 221, std::string_view(kRowImages.data(), kRowImages.size())},
};

// The address change texts cannot be found by adding a fixed offset to the E_ChAdd codes: code 2
// (no source) belongs to 269, but code 3 (failed) to 273 and code 4 (not found at the new address)
// to 270. The id 221, left out between 220 and 222, is that of the row bitmap in kData.
constexpr xt::StringResource kStrings[] = {
    {104, "Scanning ..."},
    {224, "SetParameters for the new DeviceDTM failed!"},
    // The device list's column captions, scan choice and in-use texts.
    {210, "Address"},
    {211, "SW Rev"},
    {212, "HW Rev"},
    {213, "Dev ID"},
    {214, "Dev Type"},
    {215, "Manufacturer"},
    {216, "in use"},
    {217, "State"},
    {218, "Channel"},
    {219, "Hart Tag"},
    {220, "Dtm Tag"},
    {222, "yes"},
    {223, "no"},
    {225, "all"},
    {264, "The address for the HART slave device is out of range."},
    {265, "Change address of HART slave device and child DTM address and tag."},
    {266, "The address for the child DTM is out of range."},
    // The results of a device's address change, as the address dialogs show them.
    {267, "address change successful"},
    {268, "target address exists"},
    {269, "source not found"},
    {270, "not found at new address"},
    {271, "device is in use"},
    {272, "no channel found"},
    {273, "FAILED"},
};
}  // namespace

// Dialog ids are separate from the script ids of the controls with matching names:
// kSetDevDtmAddrDialog is 260 beside script 226, and kDeviceListDialog is 209 beside script 201.
const xt::DialogResource kDialogs[] = {
    {260, &kSetDevDtmAddrDialog},
    {261, &kSetDevAndDtmAddrDialog},
    {262, &kGetNewAddressForDtmDialog},
    {263, &kSetSlaveAddrDialog},
    {276, &kHartSettingsDialog},
    {209, &kDeviceListDialog},
};

// DeliverableDefinition takes this table's address from another source, so it needs the extern
// declaration from slotdtm_resources.h; a const at namespace scope would otherwise have internal
// linkage. The members are filled by position: strings, data, dialogs.
const xt::ResourceTable kSlotDtmResources{kStrings, kData, kDialogs};
}  // namespace xt::slotdtm
