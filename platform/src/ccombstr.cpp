/*
 * Manages one BSTR, held in m_str, through construction, assignment, appending, case mapping and
 * comparison. Assignments and appends first build the new string and then pass it to Attach, which
 * frees the old one and takes over the new. ANSI input is converted to UTF-16 before it is stored.
 * Null and empty strings are kept apart by the equality operators.
 */
#include "platform/ccombstr.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"

namespace {
// Null stays null, while an empty text gives an allocated BSTR of length zero.
BSTR FromAnsi(LPCSTR ansi) {
    if (!ansi) return nullptr;
    const std::u16string wide = xt::AnsiToUtf16(ansi);
    return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Works in place, which is possible because each unit maps to exactly one unit. The length comes
// from the BSTR and not from a terminator, so embedded zeros do not stop it, and a null string has
// length zero.
template <class Map>
HRESULT MapUnits(BSTR s, Map map) {
    for (UINT i = 0, n = ::SysStringLen(s); i < n; ++i) s[i] = map(s[i]);
    return S_OK;
}
}  // namespace

// A negative length gives a null string; cast to unsigned it would ask for a huge one.
CComBSTR::CComBSTR(int length) : m_str(length >= 0 ? ::SysAllocStringLen(nullptr, static_cast<UINT>(length)) : nullptr) {}
CComBSTR::CComBSTR(int length, LPCOLESTR text)
    : m_str(length >= 0 ? ::SysAllocStringLen(text, static_cast<UINT>(length)) : nullptr) {}
CComBSTR::CComBSTR(LPCOLESTR text) : m_str(::SysAllocString(text)) {}
CComBSTR::CComBSTR(LPCSTR ansi) : m_str(FromAnsi(ansi)) {}
CComBSTR::CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}

CComBSTR& CComBSTR::operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) Attach(other.Copy());
    return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) Attach(other.Detach());
    return *this;
}

CComBSTR& CComBSTR::operator=(LPCOLESTR text) {
    // The text is copied before Attach frees the old string, so it may point into that string.
    if (text != m_str) Attach(::SysAllocString(text));
    return *this;
}

CComBSTR& CComBSTR::operator=(LPCSTR ansi) {
    Attach(FromAnsi(ansi));
    return *this;
}

HRESULT CComBSTR::Append(LPCOLESTR text, int length) {
    if (length < 0) return E_INVALIDARG;
    if (length == 0) return S_OK;
    if (!text) return E_INVALIDARG;
    return AppendBytes(reinterpret_cast<const char*>(text), length * static_cast<int>(sizeof(OLECHAR)));
}

HRESULT CComBSTR::Append(LPCOLESTR text) {
    return text ? Append(text, static_cast<int>(std::char_traits<OLECHAR>::length(text))) : S_OK;
}

HRESULT CComBSTR::Append(LPCSTR ansi) {
    if (!ansi) return S_OK;
    const std::u16string wide = xt::AnsiToUtf16(ansi);
    return Append(wide.data(), static_cast<int>(wide.size()));
}

// Counts in bytes, so an odd length is possible. If the allocation fails the held string is
// unchanged.
HRESULT CComBSTR::AppendBytes(const char* bytes, int count) {
    if (count < 0 || (count > 0 && !bytes)) return E_INVALIDARG;
    const UINT old = ByteLength();
    // The appended text may be our own: build the new one before freeing the old.
    BSTR fresh = ::SysAllocStringByteLen(nullptr, old + static_cast<UINT>(count));
    if (!fresh) return E_OUTOFMEMORY;
    if (old) std::memcpy(fresh, m_str, old);
    if (count) std::memcpy(reinterpret_cast<char*>(fresh) + old, bytes, static_cast<std::size_t>(count));
    Attach(fresh);
    return S_OK;
}

HRESULT CComBSTR::ToUpper() { return MapUnits(m_str, xt::ToUpperChar); }
HRESULT CComBSTR::ToLower() { return MapUnits(m_str, xt::ToLowerChar); }

void CComBSTR::Attach(BSTR text) {
    // Attaching the string already held must do nothing, or it would be freed and then kept.
    if (text == m_str) return;
    ::SysFreeString(m_str);
    m_str = text;
}

BSTR CComBSTR::Copy() const {
    return xt::CopyBstr(m_str);
}

HRESULT CComBSTR::CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = Copy();
    // A null copy means lack of memory only if there was something to copy.
    return (*out || !m_str) ? S_OK : E_OUTOFMEMORY;
}

bool CComBSTR::operator==(const CComBSTR& other) const {
    // VarBstrCmp treats null as an empty string, so null is settled here: it equals only null.
    if (!m_str || !other.m_str) return m_str == other.m_str;
    return ::VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

bool CComBSTR::operator==(LPCOLESTR text) const {
    // Unlike the comparison of two CComBSTR objects, this one goes by code units and takes no
    // account of the locale.
    if (!m_str || !text) return m_str == text;
    return View() == std::u16string_view(text);
}

bool CComBSTR::operator<(const CComBSTR& other) const {
    return ::VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
}
