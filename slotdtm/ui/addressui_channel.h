// What the module's address dialogs share: finding the HART channel a dialog works on by its
// name among the module DTM's channels, the texts of a channel's address-change results, and
// reading an address edit as a person typed it.
#pragma once

#include <optional>

#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "platform/channel_collection.h"
#include "platform/window.h"
#include "slotdtm_interfaces.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::slotdtm {

// The DTM's channel collection: E_POINTER when the DTM has no channels to offer, the failure of
// GetChannels as it came.
HRESULT GetChannelCollection(IUnknown* pDtm, IChannelCollection** ppCollection);

// The first channel of the collection that is a HART channel named bsName; E_NOINTERFACE when
// none is, the failure of an Item call as it came.
HRESULT FindHartChannel(IChannelCollection* pCollection, BSTR bsName, IHartCommChannel** ppChannel);

// The HART channel of the collection that the DTM's parameter 1029 names: the read's failure as it
// came, E_UNEXPECTED when the parameter holds no name, then as FindHartChannel.
HRESULT FindSelectedChannel(IChannelCollection* pCollection, IxtFdtParameterHandler4* pParamHandler,
                            IHartCommChannel** ppChannel);

// The text of an address-change result: its name in the translation and its string-table number.
struct ChangeAddressText {
    const char16_t* szName;
    int nNumber;
};
ChangeAddressText ChangeAddressTextOf(HRESULT hResult);

// The edit's text as a signed number; 0 when it is none.
int ReadSignedItem(HWND hDialog, int nId);
// The edit's text as a number (signed or not); none when the edit holds no number, as when it
// is empty: an address field left empty is no address 0.
std::optional<int> ReadNumberItem(HWND hDialog, int nId, bool bSigned);
}  // namespace xt::slotdtm
