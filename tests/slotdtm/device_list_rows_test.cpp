// The device list's rows: a found device and its device DTM merge when channel and poll address
// match, every other DTM keeps a row of its own (a second DTM of a device showing the device's
// data), ids restart at 0 with every build; and the number columns' texts.
#include <gtest/gtest.h>

#include <vector>

#include "ui/devicelistrows.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;

SRowItem Device(const char* channel, BYTE address, const char* hartTag, bool inUse = false) {
    SRowItem row;
    row.m_strChannel = channel;
    row.m_byPollAddress = address;
    row.m_strHartTag = hartTag;
    row.m_bInUse = inUse;
    row.m_strManufacturer = "Maker";
    row.m_strDeviceType = "Transmitter";
    row.m_lDeviceId = 0x0A0B0C;
    row.m_byHardwareRevision = 2;
    row.m_bySoftwareRevision = 7;
    return row;
}

SRowItem Dtm(const char* channel, BYTE address, const char* systemTag) {
    SRowItem row;
    row.m_strChannel = channel;
    row.m_byPollAddress = address;
    row.m_strSystemTag = systemTag;
    row.m_strDtmTag = std::string("TAG_") + systemTag;
    return row;
}

// Id, type, state, channel, address, system tag and HART tag of each row in id order.
struct Seen {
    int id, type, state;
    std::string channel;
    int address;
    std::string systemTag, hartTag;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> Describe(const CDeviceListRows& rows) {
    std::vector<Seen> seen;
    for (const auto& [id, r] : rows.Rows())
        seen.push_back({r.m_nRowId, r.m_eType, r.m_nState, r.m_strChannel, r.m_byPollAddress, r.m_strSystemTag,
                        r.m_strHartTag});
    return seen;
}

TEST(DeviceListRows, ADeviceAndItsDtmMergeOnlyOnTheSameChannelAndAddress) {
    CDeviceListRows rows;
    rows.AddDevice(Device("HartCommChannel1", 3, "PT-101"));
    rows.MergeItem(Dtm("HartCommChannel1", 3, "DTM_A"));
    rows.MergeItem(Dtm("HartCommChannel2", 3, "DTM_B"));
    rows.MergeItem(Dtm("HartCommChannel1", 4, "DTM_C"));
    EXPECT_EQ((std::vector<Seen>{{0, RI_DEVICE_DTM, 2, "HartCommChannel1", 3, "DTM_A", "PT-101"},
                                 {1, RI_DTM, 3, "HartCommChannel2", 3, "DTM_B", ""},
                                 {2, RI_DTM, 3, "HartCommChannel1", 4, "DTM_C", ""}}),
              Describe(rows));
    EXPECT_EQ("TAG_DTM_A", rows.Row(0)->m_strDtmTag);
}

// Two DTMs at the address of a found device: the first merges, the second gets a row of its own
// that carries the device's data; a third behind a DTM-only row does not.
TEST(DeviceListRows, ASecondDtmOfADeviceShowsTheDevicesData) {
    CDeviceListRows rows;
    rows.AddDevice(Device("HartCommChannel1", 5, "PT-101", true));
    rows.MergeItem(Dtm("HartCommChannel1", 5, "DTM_A"));
    rows.MergeItem(Dtm("HartCommChannel1", 5, "DTM_B"));
    rows.MergeItem(Dtm("HartCommChannel1", 9, "DTM_C"));
    rows.MergeItem(Dtm("HartCommChannel1", 9, "DTM_D"));
    EXPECT_EQ((std::vector<Seen>{{0, RI_DEVICE_DTM, 2, "HartCommChannel1", 5, "DTM_A", "PT-101"},
                                 {1, RI_DTM, 3, "HartCommChannel1", 5, "DTM_B", "PT-101"},
                                 {2, RI_DTM, 3, "HartCommChannel1", 9, "DTM_C", ""},
                                 {3, RI_DTM, 3, "HartCommChannel1", 9, "DTM_D", ""}}),
              Describe(rows));
    const SRowItem& second = *rows.Row(1);
    EXPECT_TRUE(second.m_bInUse);
    EXPECT_EQ("Maker", second.m_strManufacturer);
    EXPECT_EQ("Transmitter", second.m_strDeviceType);
    EXPECT_EQ(0x0A0B0C, second.m_lDeviceId);
    EXPECT_EQ(2, second.m_byHardwareRevision);
    EXPECT_EQ(7, second.m_bySoftwareRevision);
    EXPECT_FALSE(rows.Row(3)->m_bInUse);
}

TEST(DeviceListRows, EveryBuildNumbersItsRowsFromZero) {
    CDeviceListRows rows;
    rows.AddDevice(Device("HartCommChannel1", 1, "A"));
    rows.AddDevice(Device("HartCommChannel1", 2, "B"));
    rows.Clear();
    EXPECT_TRUE(rows.Rows().empty());
    rows.MergeItem(Dtm("HartCommChannel3", kNoPollAddress, "DTM_X"));
    EXPECT_EQ((std::vector<Seen>{{0, RI_DTM, 3, "HartCommChannel3", 255, "DTM_X", ""}}), Describe(rows));
    EXPECT_EQ(nullptr, rows.Row(1));
}

TEST(DeviceListRows, NumberColumnsText) {
    EXPECT_EQ("05", PollAddressText(5));
    EXPECT_EQ("63", PollAddressText(63));
    EXPECT_EQ("255", PollAddressText(255));
    EXPECT_EQ("00012A", DeviceIdText(0x00012A));
    EXPECT_EQ("ABCDEF", DeviceIdText(0x7FABCDEF));  // the 24-bit id only
    EXPECT_EQ("0", RevisionText(0));
    EXPECT_EQ("200", RevisionText(200));
}

}  // namespace
}  // namespace xt::test
