// Inside the platform: a VARIANT's value in a form every conversion reads from, and the number
// and date texts of VariantChangeType and VarCmp.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace xt::detail {
__extension__ typedef unsigned __int128 UInt128;

// The date range of the platform: 0100-01-01 to the end of 9999-12-31.
inline constexpr double kMinDate = -657434.0;
inline constexpr double kMaxDate = 2958466.0;

enum class Kind { Empty, Null, Error, Signed, Unsigned, Real, Date, Currency, Decimal, Bool, Text, Object };

struct Value {
    Kind kind = Kind::Empty;
    long long s = 0;           // Signed, Currency (scaled by 10000), Error
    unsigned long long u = 0;  // Unsigned
    double r = 0;              // Real, Date
    bool single = false;       // Real from VT_R4: written with 7 significant digits
    bool truth = false;        // Bool
    DECIMAL dec{};             // Decimal
    std::u16string text;       // Text
    IUnknown* object = nullptr;  // Object (not owned: lives in the source VARIANT)
    bool dispatch = false;
};

// Reads src, which holds its value (not VT_BYREF). Arrays and other types give
// DISP_E_TYPEMISMATCH; an unknown type DISP_E_BADVARTYPE.
HRESULT ReadValue(const VARIANT& src, USHORT flags, Value& out);
// An object's default value (DISPID 0), refused with VARIANT_NOVALUEPROP: DISP_E_TYPEMISMATCH.
HRESULT ReadDispatchValue(IDispatch* disp, USHORT flags, Value& out);
// The value as a number (texts parsed); DISP_E_TYPEMISMATCH for what is no number.
HRESULT ToNumber(const Value& v, long double& out);

std::u16string_view TrimBlanks(std::u16string_view text);
// A number text (see variant_convert.h) as Signed, Unsigned or Real.
HRESULT ParseNumber(std::u16string_view text, Value& out);

bool IsDateInRange(double date);
HRESULT DateToText(double date, std::u16string& out);
HRESULT TextToDate(std::u16string_view text, double& out);
}  // namespace xt::detail
