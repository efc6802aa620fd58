// One-dimensional VARIANT arrays (lower bound 0) of strings and VARIANTs.
#pragma once

#include <vector>

#include "platform/ccombstr.h"
#include "platform/variant.h"

// The strings before the first empty one as a VT_ARRAY | VT_BSTR (8-bit text, Windows-1252);
// VT_EMPTY for none or when the array cannot be built.
VARIANT MakeBstrArray(const char* strings[]);
// The texts as a VT_ARRAY | VT_BSTR in *pvTexts (taken as empty), kept as UTF-16 so that a text
// the 8-bit code page cannot hold is not lost; VT_EMPTY for no texts.
HRESULT MakeEnumTexts(const std::vector<CComBSTR>& texts, VARIANT* pvTexts);
// The texts of elements 0 and 1 of a VT_ARRAY | VT_VARIANT (an invoke id and a document).
HRESULT StringsFromVariant(VARIANT vArray, BSTR* pbsFirst, BSTR* pbsSecond);
// Appends a copy of item to a VT_ARRAY | VT_VARIANT (VT_EMPTY starts a new one).
HRESULT AddVariantToSafeArray(VARIANT item, VARIANT* pvArray);
HRESULT GetVariantArrayBounds(DWORD* pdwCount, LONG* plLBound, VARIANT vArray);
HRESULT GetVariantFromSafeArray(VARIANT* pvOut, LONG lIndex, VARIANT vArray);
// A one-element VT_ARRAY | VT_VARIANT holding the value as VT_UI4.
HRESULT DwordToVariantArray(DWORD dwValue, VARIANT* pvArray);
