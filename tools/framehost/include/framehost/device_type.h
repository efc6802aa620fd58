// The device-type document a frame hands a new DTM (IDtm::InitNew): the fdt:DtmDeviceType
// element of the DTM's own information document whose name is the one chosen, as a frame takes
// it from its catalogue, so the data set carries the device type's vendor and bus categories
// (which a parent channel checks before it takes the DTM as a child).
#pragma once

#include <string>

#include "framehost/frame.h"

namespace xt::frame {

// The document for the DTM's device type of that name, asked on the frame's thread; a document
// with the name alone when the DTM's information does not describe it.
std::u16string DeviceTypeDocument(const Frame& frame, IUnknown* dtm, const std::u16string& name);

}  // namespace xt::frame
