// The text form of a contained-parameter list: the numbers of the parameters one transfer of a
// parameter moves, eight upper-case hexadecimal digits each (most significant first), joined
// without separators. The handler and the communication client write and read it.
#pragma once

#include <vector>

#include "platform/variant.h"

namespace xt::param {
// The list text of the numbers, in order; an empty list gives the empty text.
HRESULT FormatContainedParamIds(const std::vector<DWORD>& vecParIDs, BSTR* pbsParameters);
// The numbers of the whole groups of eight digits; characters past the last whole group are not
// read. E_INVALIDARG, and *pvecParIDs empty, when a group holds a character that is no
// hexadecimal digit.
HRESULT ParseContainedParamIds(BSTR bsParameters, std::vector<DWORD>* pvecParIDs);
}  // namespace xt::param
