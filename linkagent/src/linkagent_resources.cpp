// Compiled-in resources of LinkAgent: registry scripts (type "REGISTRY") and string table.

#include "linkagent_resources.h"

namespace {

// Registry script that lets the connection class be created by class id or ProgID; kData files it
// and kLinkAgentResources hands it to the module definition. NoRemove keeps the CLSID key, which
// other classes share, on unregistration. The TypeLib id must stay equal to
// LIBID_OrvelNexLinkAgentLib.
constexpr char kScript2013[] = R"(HKCR
{
	OrvelKestro7300.OrvelKestro7300Connection.1 = s 'ORVEL Kestro 7300 Connection'
	{
		CLSID = s '{1D19FCC9-40CF-48B4-B06D-09273689BB38}'
	}
	ForceRemove OrvelKestro7300.OrvelKestro7300Connection = s 'ORVEL Kestro 7300 Connection'
	{
		CLSID = s '{1D19FCC9-40CF-48B4-B06D-09273689BB38}'
		CurVer = s 'OrvelKestro7300.OrvelKestro7300Connection.1'
	}
	NoRemove CLSID
	{
		ForceRemove {1D19FCC9-40CF-48B4-B06D-09273689BB38} = s 'ORVEL Kestro 7300 Connection'
		{
			ProgID = s 'OrvelKestro7300.OrvelKestro7300Connection.1'
			VersionIndependentProgID = s 'OrvelKestro7300.OrvelKestro7300Connection'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Free'
			}
			ForceRemove 'Control'
			'MiscStatus'
			{
				'1' = s '131473'
			}
			'TypeLib' = s '{FDDF1A78-B924-4AE8-9320-F00E21B9846B}'
			'Version' = s '1.0'
		}
	}
}
)";

// Carries the same number, 2013, as the class's entry in kClasses; change both together.
constexpr xt::DataResource kData[] = {
    {"REGISTRY", 2013, kScript2013},
};

}  // namespace

const xt::ResourceTable kLinkAgentResources{{}, kData};
