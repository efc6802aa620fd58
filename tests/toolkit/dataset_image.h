// Stored data sets of the test module DTM as bytes, composed field by field, for golden-bytes
// tests and for stored data sets made to fail. The builder notes where each length or count
// sits, so a test can falsify each one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "channel_list_bytes.h"
#include "stream_test_support.h"

namespace xt::test {

inline constexpr const char* kDataSetFormatIdText = "7CFF6541-FAFC-4F3C-A618-6447EF4E9611";
inline constexpr const char* kFullRecordsVersion = "{00000003-0000-0000-0000-000000000000}";

struct DataSetImage {
    std::vector<BYTE> bytes;
    std::vector<std::size_t> lengths;  // offsets of every 4-byte length or count

    void Raw(std::initializer_list<BYTE> b) { xt::test::Append(bytes, b); }
    void U16(unsigned v) { AppendU16(bytes, v); }
    void U32(unsigned v) { AppendU32(bytes, v); }
    void Length(unsigned v) {
        lengths.push_back(bytes.size());
        U32(v);
    }
    // A string block; null text: count 0.
    void Block(const char* text) {
        if (!text) return Length(0);
        lengths.push_back(bytes.size());
        AppendBlock(bytes, text);
    }
    // VARIANTs in the stream form.
    void Text(const char* text) {  // VT_BSTR
        U16(0x0008);
        Block(text);
    }
    void Empty() {  // VT_EMPTY: its type and an empty text
        U16(0x0000);
        Block("");
    }
    void UI1(unsigned v) {
        U16(0x0011);
        Raw({BYTE(v)});
    }
    void UI4(unsigned v) {
        U16(0x0013);
        U32(v);
    }
    void Count(unsigned n) {  // VT_I4
        U16(0x0003);
        Length(n);
    }
    void Add(const std::vector<BYTE>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    // Fields 1 to 3.
    void Head(const char* deviceType, const char* formatVersion = kFullRecordsVersion,
              const char* formatId = kDataSetFormatIdText) {
        Block(deviceType);
        Block(formatId);
        Text(formatVersion);
    }
};

// The stored parameter records of the module DTM's persistent parameters 1 (Tag), 1033
// (Expansion), 1034 (Slot) and 1035 (Highest Scan Address), full records, with the values given.
struct ModuleParameterValues {
    const char* tag = "HART 73K-1200G";
    unsigned tagStatus = 0x71;
    unsigned expansion = 0;
    unsigned expansionStatus = 0x10;
    unsigned slot = 1;
    unsigned slotStatus = 0x10;
    unsigned highestScanAddress = 0;
    unsigned highestScanAddressStatus = 0x31;
};

inline void AppendModuleParameters(DataSetImage& image, const ModuleParameterValues& v = {}) {
    image.Count(4);
    image.UI4(1);
    image.Text(v.tag);
    image.Text("0");
    image.Text("255");
    image.Text("");
    image.UI4(v.tagStatus);
    image.Text(nullptr);  // no private properties
    image.UI4(1033);
    image.UI1(v.expansion);
    image.Empty();  // an enumeration has no limits
    image.Empty();
    image.UI1(0);
    image.UI4(v.expansionStatus);
    image.Text(nullptr);
    image.UI4(1034);
    image.UI1(v.slot);
    image.Empty();
    image.Empty();
    image.UI1(1);
    image.UI4(v.slotStatus);
    image.Text(nullptr);
    image.UI4(1035);
    image.UI1(v.highestScanAddress);
    image.UI1(0);
    image.UI1(63);
    image.UI1(0);
    image.UI4(v.highestScanAddressStatus);
    image.Text(nullptr);
}

// The eight HART channels' list, then each test channel's own data (a VT_I4).
inline void AppendModuleChannels(DataSetImage& image, const std::vector<int>& ownData = std::vector<int>(8, 0)) {
    const char* names[] = {"HartCommChannel1", "HartCommChannel2", "HartCommChannel3", "HartCommChannel4",
                           "HartCommChannel5", "HartCommChannel6", "HartCommChannel7", "HartCommChannel8"};
    image.Count(8);
    for (const char* name : names) {
        image.Block(name);
        image.Block(kHartClsidText);
        image.Block(nullptr);
        image.UI4(0);
        image.Block(nullptr);
    }
    for (int data : ownData) {
        image.U16(0x0003);
        image.U32(static_cast<unsigned>(data));
    }
}

// A whole data set of the module DTM (fields 1 to 6).
inline DataSetImage ModuleDataSet(const char* deviceType = nullptr, const ModuleParameterValues& values = {},
                                  unsigned dataSetState = 0) {
    DataSetImage image;
    image.Head(deviceType);
    AppendModuleParameters(image, values);
    AppendModuleChannels(image);
    image.UI4(dataSetState);
    return image;
}

// The stream form: the data set, then the version word.
inline std::vector<BYTE> WithVersionWord(std::vector<BYTE> bytes, unsigned version = 0x0E00) {
    AppendU32(bytes, version);
    return bytes;
}

// Upper-case hex text of bytes, two digits each.
inline std::u16string HexText(const std::vector<BYTE>& bytes) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (BYTE b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

}  // namespace xt::test
