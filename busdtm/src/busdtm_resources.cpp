// Compiled-in resources of BusDTM: registry scripts (type "REGISTRY") and string table.

#include "busdtm_resources.h"

namespace {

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

constexpr xt::DataResource kData[] = {
    {"REGISTRY", 101, kScript101},
    {"REGISTRY", 106, kScript106},
    {"REGISTRY", 102, kScript102},
    {"REGISTRY", 119, kScript119},
    {"REGISTRY", 111, kScript111},
    {"REGISTRY", 104, kScript104},
};

}  // namespace

const xt::ResourceTable kBusDTMResources{{}, kData};
