// The private-properties document of a parameter: a "PrivateProperties" element with one
// "Property" element per property (attributes name, value and type, the type a VARTYPE name).
// A property is found by comparing its name attribute in code, exactly as given: a name is never
// put into a selection path, so any text (one with a quote included) is only a name.
#pragma once

#include "platform/variant.h"

namespace xt::param {
// The value of the first property named bsName in the document text: S_OK with *pvValue (the
// element's XML text when it has child nodes, else its value attribute as its type attribute
// says, or as text without one; left as it was when the element has a type but no value);
// S_FALSE when the text is no document, has no PrivateProperties element or no such property,
// or the property has neither type nor value. Failures of reading are returned.
HRESULT ReadPrivateProperty(BSTR bsProperties, BSTR bsName, VARIANT* pvValue);
// The document text with the property named bsName set to vValue: a new property is added with
// its name, value and type; an existing one keeps its type, which must match the value's (else
// S_FALSE), and gets the new value text when it has a value attribute. An empty text starts as
// an empty PrivateProperties element. S_FALSE, *pbsProperties null, when nothing may be stored.
HRESULT WritePrivateProperty(BSTR bsProperties, BSTR bsName, const VARIANT& vValue, BSTR* pbsProperties);
}  // namespace xt::param
