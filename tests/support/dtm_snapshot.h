// Everything a load of a stored data set may change in a test module DTM, taken at one moment, so
// a test or fuzz target can tell that a load which failed changed nothing: every parameter's
// stored fields, the channels (names and the very objects), the device type, the format flags,
// the data-set state, the storage state, the DTM state and the dirty flag.
#pragma once

#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "test_module_dtm.h"
#include "variant_text.h"

namespace xt::test {

struct DtmSnapshot {
    std::vector<std::string> parameters;
    std::vector<std::string> channelNames;
    std::vector<CComPtr<IUnknown>> channelObjects;  // held, so no other object can take an address
    std::string rest;

    bool operator==(const DtmSnapshot& other) const {
        if (parameters != other.parameters || channelNames != other.channelNames || rest != other.rest) return false;
        if (channelObjects.size() != other.channelObjects.size()) return false;
        for (std::size_t i = 0; i < channelObjects.size(); ++i)
            if (channelObjects[i].p != other.channelObjects[i].p) return false;
        return true;
    }
    // What differs from another snapshot, for a test's message.
    std::string Text() const {
        std::string text = rest + "\n";
        for (const std::string& p : parameters) text += p + "\n";
        for (const std::string& c : channelNames) text += c + " ";
        return text;
    }
};

inline DtmSnapshot TakeSnapshot(CTestModuleDtm& dtm) {
    DtmSnapshot snapshot;
    for (const ParInfo& r : dtm.Collection().Snapshot()) {
        snapshot.parameters.push_back(std::to_string(r.m_dwParID) + " value " + Describe(r.m_vValue) + " min " +
                                      Describe(r.m_vMinValue) + " max " + Describe(r.m_vMaxValue) + " default " +
                                      Describe(r.m_vDefValue) + " status " + std::to_string(r.m_dwStatus) +
                                      " private " + Describe(r.m_vPrivateProps));
    }
    DWORD count = 0;
    dtm.Channels().GetCount(&count);
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        CComBSTR name;
        CLSID clsid{};
        dtm.Channels().ChannelInfoAt(i, &name, &clsid);
        snapshot.channelNames.push_back(Utf8(name));
        CComPtr<IUnknown> channel;
        dtm.Channels().ChannelAt(i, &channel);
        snapshot.channelObjects.push_back(channel);
    }
    DWORD dataSetState = 0;
    dtm.GetDataSetState(&dataSetState);
    LONG storageState = -1;
    dtm.GetStorageState(&storageState);
    const auto [ranges, privateProps] = dtm.FormatFlags();
    snapshot.rest = "device type " + (dtm.DeviceType() ? Utf8(dtm.DeviceType()) : std::string("null")) + ", flags " +
                    std::to_string(ranges) + std::to_string(privateProps) + ", data-set state " +
                    std::to_string(dataSetState) + ", storage state " + std::to_string(storageState) + ", state " +
                    std::to_string(dtm.State()) + ", dirty " + std::to_string(dtm.IsDirty() == S_OK);
    return snapshot;
}

}  // namespace xt::test
