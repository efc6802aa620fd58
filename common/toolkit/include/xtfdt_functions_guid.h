// GUID texts and invoke ids: 36 upper-case characters in the 8-4-4-4-12 form, without braces.
#pragma once

#include "platform/bstr.h"
#include "platform/guid.h"

// Parses the form without braces; a null text gives the nil GUID.
HRESULT BSTRToUuid(BSTR bsText, GUID* pbsResult);
HRESULT UuidToBSTR(const GUID* pUuid, BSTR* pbsResult);
// The text of a new GUID.
HRESULT CreateInvokeId(BSTR* pbsResult);
// Whether two GUID texts of exactly 36 characters name the same GUID (letter case ignored). A
// missing text or one of another length never matches and writes an assertion line.
bool IsSameGuidText(BSTR bsGuid1, BSTR bsGuid2);
