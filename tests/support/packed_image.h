// Records that cross deliverables as the byte image of their packed VARIANT array: the image of
// a record, the element types a record packs into, and the malformed images (every prefix, every
// length and count changed) a reader must refuse without reading past the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "xml_text.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_serialization.h"

namespace xt::test {

inline std::string HexImage(CxtVAPacker& record) {
    CComBSTR hex;
    EXPECT_EQ(S_OK, PackToHexImage(record, &hex));
    return Utf8(hex);
}

inline std::vector<BYTE> ImageBytes(CxtVAPacker& record) {
    const std::string hex = HexImage(record);
    std::vector<BYTE> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// The element types of a packed record in order, nested records in brackets:
// "BSTR BOOL UI1 [UI1 UI1]".
inline std::string ElementTypes(const VARIANT& packed) {
    if (packed.vt != (VT_ARRAY | VT_VARIANT) || !packed.parray) return "?";
    std::string out;
    for (LONG i = 0; static_cast<ULONG>(i) < packed.parray->rgsabound[0].cElements; ++i) {
        CComVariant element;
        SafeArrayGetElement(packed.parray, &i, &element);
        if (!out.empty()) out += ' ';
        switch (element.vt) {
            case VT_EMPTY: out += "EMPTY"; break;
            case VT_BOOL: out += "BOOL"; break;
            case VT_UI1: out += "UI1"; break;
            case VT_I4: out += "I4"; break;
            case VT_UI4: out += "UI4"; break;
            case VT_BSTR: out += "BSTR"; break;
            case VT_ARRAY | VT_VARIANT:
                out += '[';
                out += ElementTypes(element);
                out += ']';
                break;
            default: out += "vt" + std::to_string(element.vt);
        }
    }
    return out;
}

inline std::string ElementTypes(CxtVAPacker& record) {
    CComVariant packed;
    EXPECT_TRUE(record.ToVariant(&packed));
    return ElementTypes(packed);
}

// Offsets of the 4-byte counts in an image of records: array element counts and string byte
// lengths. Only the element types records pack into occur.
inline void LengthFields(const std::vector<BYTE>& image, std::size_t& at, std::vector<std::size_t>& fields) {
    ASSERT_LE(at + 2, image.size());
    const unsigned vt = image[at] | (image[at + 1] << 8);
    at += 2;
    auto count = [&] {
        DWORD n = 0;
        std::memcpy(&n, &image[at], 4);
        fields.push_back(at);
        at += 4;
        return n;
    };
    switch (vt) {
        case VT_UI1: at += 1; break;
        case VT_BOOL: at += 2; break;
        case VT_I4: case VT_UI4: at += 4; break;
        case VT_EMPTY:  // written as its text, the empty string
        case VT_BSTR: at += count(); break;
        case VT_ARRAY | VT_VARIANT:
            for (DWORD n = count(), i = 0; i < n; ++i) LengthFields(image, at, fields);
            break;
        default: FAIL() << "element type " << vt << " at " << at - 2;
    }
}

// A fresh record of the kind under test, to unpack into.
using RecordMaker = std::function<std::unique_ptr<CxtVAPacker>()>;

inline HRESULT UnpackInto(const RecordMaker& make, const BYTE* bytes, std::size_t length) {
    const std::unique_ptr<CxtVAPacker> record = make();
    return UnpackFromStreamImage(bytes, static_cast<DWORD>(length), *record);
}

// The image unpacks into a fresh record; every shorter prefix of it, and every copy with one of
// its counts changed, is refused.
inline void ExpectOnlyTheWholeImageUnpacks(CxtVAPacker& record, const RecordMaker& make) {
    const std::vector<BYTE> image = ImageBytes(record);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(S_OK, UnpackInto(make, image.data(), image.size()));
    for (std::size_t length = 0; length < image.size(); ++length)
        EXPECT_TRUE(FAILED(UnpackInto(make, image.data(), length))) << "prefix of " << length << " bytes";
    std::vector<std::size_t> fields;
    std::size_t at = 0;
    LengthFields(image, at, fields);
    ASSERT_EQ(image.size(), at);
    for (const std::size_t field : fields) {
        DWORD original = 0;
        std::memcpy(&original, &image[field], 4);
        for (const DWORD changed : {original + 1, original - 1, original + 2, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
            std::vector<BYTE> flipped = image;
            std::memcpy(&flipped[field], &changed, 4);
            EXPECT_TRUE(FAILED(UnpackInto(make, flipped.data(), flipped.size())))
                << "count at " << field << " = " << changed;
        }
    }
}

}  // namespace xt::test
