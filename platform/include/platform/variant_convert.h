// Conversions between VARIANT types, comparison of VARIANT values, and OLE Automation dates.
//
// The rules every caller can rely on, whatever the machine's settings:
//  - Numbers as text use "." as the decimal separator and no group separators. Integers are
//    written in decimal, VT_R8 with up to 15 and VT_R4 with up to 7 significant digits ("%G"
//    style: 1.5, 0.1, 1E+20), VT_CY and VT_DECIMAL exactly, without trailing zeros.
//  - Texts read as numbers may have blanks around them, a sign, a fraction and an exponent;
//    anything else (the empty text included) is DISP_E_TYPEMISMATCH.
//  - Real numbers become integers and currency by rounding half to even (2.5 -> 2, 3.5 -> 4);
//    a value outside the target's range is DISP_E_OVERFLOW and leaves the target untouched.
//  - VT_BOOL becomes the text "-1" / "0", or "True" / "False" with VARIANT_ALPHABOOL or
//    VARIANT_LOCALBOOL; texts "True" / "False" (any case) and numbers become VT_BOOL.
//  - Dates are days since 1899-12-30 00:00 (the fraction is the time of day; before that day the
//    integer part is negative and the fraction still counts forward from midnight), from
//    year 100 to 9999. As text a date is "YYYY-MM-DDThh:mm:ss" (rounded to the second), so that
//    the text is the same on every machine and reads back; texts "YYYY-MM-DD",
//    "YYYY-MM-DD hh:mm[:ss]", "YYYY-MM-DDThh:mm[:ss]" and "hh:mm[:ss]" are read.
//  - VT_EMPTY converts to 0, false and the empty text; VT_NULL and VT_ERROR convert to nothing
//    else. VT_DISPATCH converts through the object's default-value property (DISPID 0) unless
//    VARIANT_NOVALUEPROP is given; an object without one gives DISP_E_TYPEMISMATCH.
//  - Arrays convert only to their own type.
#pragma once

#include "platform/clock.h"
#include "platform/variant.h"

// VariantChangeType(Ex) flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_CALENDAR_HIJRI = 0x08;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;
// The Var*From* text conversions take this where VariantChangeType takes VARIANT_NOUSEROVERRIDE.
inline constexpr ULONG LOCALE_NOUSEROVERRIDE = 0x80000000u;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;

// `dest` may be `src` (converted in place). On failure `dest` keeps what it held.
// DISP_E_BADVARTYPE for a target type that no value converts to (VT_VARIANT, VT_BYREF ...).
XT_EXPORT HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
// Under the system locale numbers are read and written with its decimal separator (ui_locale.h);
// every other locale follows the rules above.
XT_EXPORT HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt);

// VARCMP_LT / VARCMP_EQ / VARCMP_GT, or VARCMP_NULL when either side is VT_NULL. Numbers (and
// VT_BOOL, VT_DATE, VT_CY, VT_DECIMAL, VT_EMPTY as 0) compare by value across types, texts as
// VarBstrCmp compares them (NORM_IGNORECASE in flags is honoured). A text against a number
// compares as a number when the text is one, else the text is the greater. Other types give
// DISP_E_TYPEMISMATCH.
XT_EXPORT HRESULT VarCmp(LPVARIANT left, LPVARIANT right, LCID lcid, ULONG flags);

// TRUE on success. Milliseconds are ignored; the fields must form a date from 100-01-01 to
// 9999-12-31 and a time of day (hour < 24, minute < 60, second < 60).
XT_EXPORT INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* vtime);
// Rounded to the second; wMilliseconds is 0. FALSE outside the date range.
XT_EXPORT INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME st);

// The date text of the rules above, and back.
XT_EXPORT HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* out);
XT_EXPORT HRESULT VarDateFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DATE* out);
