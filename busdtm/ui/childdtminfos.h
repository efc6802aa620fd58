// The child-DTM records of a gateway channel as the channel hands them to the device list: the
// hexadecimal text of a stream holding a VARIANT count, then per record a VARIANT address and
// the strings system tag, DTM tag and device type name.
#pragma once

#include <vector>

#include "platform/ccombstr.h"

namespace xt::busdtm {

struct SChildDtmInfo {
    LONG lAddress = 0;
    CComBSTR bsSystemTag;
    CComBSTR bsDtmTag;
    CComBSTR bsDevTypeName;
};

// The records of the text, in order. An empty text: S_OK and none. A text that is not hexadecimal
// (odd length or a character that is no hexadecimal digit): E_FAIL and none. A record that cannot
// be read ends the reading: the records read before it are kept and the answer is S_FALSE.
HRESULT DecodeChildDtmInfos(BSTR bsHexText, std::vector<SChildDtmInfo>* pRecords);

}  // namespace xt::busdtm
