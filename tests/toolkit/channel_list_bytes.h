// The channel list's part of a data-set stream as bytes, for golden-bytes tests and stored lists
// made to fail.
#pragma once

#include <vector>

#include "stream_test_support.h"

namespace xt::test {
inline constexpr const char* kHartClsidText = "C4C30B86-99D3-4776-A69D-B6741EF509CC";
inline constexpr const char* kForeignClsidText = "5E0B7A13-2C4D-4F68-9A1B-7D3E6C8F2A40";

// One stored entry: name, class id text, process-channel name (null: count 0), process value
// as VT_UI4, info string (null: count 0).
inline void AppendStoredChannel(std::vector<BYTE>& out, const char* name, const char* clsid,
                                const char* procName = nullptr, unsigned procValue = 0, const char* info = nullptr) {
    AppendBlock(out, name);
    AppendBlock(out, clsid);
    if (procName) AppendBlock(out, procName);
    else AppendU32(out, 0);
    AppendU16(out, 0x0013);
    AppendU32(out, procValue);
    if (info) AppendBlock(out, info);
    else AppendU32(out, 0);
}
// A stored count (VT_I4) and entries of one class without the optional fields.
inline std::vector<BYTE> StoredChannelList(int count, const std::vector<const char*>& names,
                                           const char* clsid = kHartClsidText) {
    std::vector<BYTE> out;
    AppendU16(out, 0x0003);
    AppendU32(out, static_cast<unsigned>(count));
    for (const char* name : names) AppendStoredChannel(out, name, clsid);
    return out;
}
inline std::vector<BYTE> StoredHartChannels() {
    return StoredChannelList(8, {"HartCommChannel1", "HartCommChannel2", "HartCommChannel3", "HartCommChannel4",
                                 "HartCommChannel5", "HartCommChannel6", "HartCommChannel7", "HartCommChannel8"});
}
}  // namespace xt::test
