// CComBSTR: owns one BSTR. Failed allocations leave the text null and report E_OUTOFMEMORY
// where the operation returns an HRESULT.
#pragma once

#include <string_view>
#include <utility>

#include "platform/bstr.h"
#include "platform/hresult.h"

class XT_EXPORT CComBSTR {
public:
    BSTR m_str = nullptr;

    CComBSTR() = default;
    explicit CComBSTR(int length);  // `length` NUL units
    CComBSTR(int length, LPCOLESTR text);
    CComBSTR(LPCOLESTR text);
    CComBSTR(LPCSTR ansi);  // Windows-1252 text
    CComBSTR(const CComBSTR& other);
    CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
    ~CComBSTR() { ::SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& other);
    CComBSTR& operator=(CComBSTR&& other) noexcept;
    CComBSTR& operator=(LPCOLESTR text);
    CComBSTR& operator=(LPCSTR ansi);

    operator BSTR() const { return m_str; }
    BSTR* operator&() { return &m_str; }  // for out-parameters: the text must be empty
    bool operator!() const { return m_str == nullptr; }

    unsigned int Length() const { return ::SysStringLen(m_str); }
    unsigned int ByteLength() const { return ::SysStringByteLen(m_str); }

    HRESULT Append(LPCOLESTR text, int length);
    HRESULT Append(LPCOLESTR text);
    HRESULT Append(const CComBSTR& other) { return Append(other.m_str, static_cast<int>(other.Length())); }
    HRESULT Append(OLECHAR ch) { return Append(&ch, 1); }
    HRESULT Append(LPCSTR ansi);
    HRESULT AppendBSTR(BSTR text) { return Append(text, static_cast<int>(::SysStringLen(text))); }
    HRESULT AppendBytes(const char* bytes, int count);
    CComBSTR& operator+=(const CComBSTR& other) {
        Append(other);
        return *this;
    }
    CComBSTR& operator+=(LPCOLESTR text) {
        Append(text);
        return *this;
    }

    HRESULT ToUpper();
    HRESULT ToLower();

    void Attach(BSTR text);
    BSTR Detach() { return std::exchange(m_str, nullptr); }
    void Empty() {
        ::SysFreeString(m_str);
        m_str = nullptr;
    }
    BSTR Copy() const;  // a new BSTR the caller owns (null for a null text)
    HRESULT CopyTo(BSTR* out) const;

    // Texts compare by their units; a null text equals only a null text or nullptr.
    bool operator==(const CComBSTR& other) const;
    bool operator==(LPCOLESTR text) const;
    bool operator==(std::nullptr_t) const { return m_str == nullptr; }
    bool operator<(const CComBSTR& other) const;

    std::u16string_view View() const { return {m_str ? m_str : u"", Length()}; }
};
