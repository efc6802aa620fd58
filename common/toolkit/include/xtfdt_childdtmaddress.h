// A child DTM's bus address and tag in its FDT parameter document, as a sub-topology channel
// reads and writes them when it lists its children or gives one a new address. The address is
// read from where it is written: BusInformation/SlaveAddress/@slaveAddress, or, in a document
// without SlaveAddress, BusInformation/MasterSlaveBus/@busAddress.
#pragma once

#include "platform/ccombstr.h"
#include "platform/msxml.h"

namespace xt::channel {
// S_OK and the address; E_FAIL, *plAddress unchanged, when the document holds neither attribute
// or its value is no number.
HRESULT ReadChildAddress(IXMLDOMNode* pDoc, LONG* plAddress);
// Writes the address text into SlaveAddress/@slaveAddress when the document has it; otherwise
// into MasterSlaveBus/@busAddress below the device's BusInformation (the one it has, else a new
// one), in the namespace of the elements around it.
HRESULT WriteChildAddress(IXMLDOMDocument* pDoc, LONG lAddress);
// Sets FDT/DtmDevice/@fdt:tag, adding the attribute when the device has none.
HRESULT WriteChildTag(IXMLDOMDocument* pDoc, BSTR bsTag);
}  // namespace xt::channel
