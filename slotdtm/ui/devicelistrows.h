// The rows of the module DTM's device list: the field devices the HART channels found and the
// device DTMs placed below the channels, a device and its DTM merged into one row when they share
// channel and poll address. Kept apart from the dialog so the merging is plain data.
#pragma once

#include <map>
#include <string>

#include "platform/types.h"
#include "rowidpool.h"

namespace xt::slotdtm {

enum ERowItemType { RI_DTM = 1, RI_DEVICE = 2, RI_DEVICE_DTM = 3 };

// The image index of column 1.
enum ERowState { kStateDevice = 1, kStateDeviceWithDtm = 2, kStateDtm = 3 };

inline constexpr BYTE kNoPollAddress = 255;

struct SRowItem {
    int m_eType = RI_DEVICE;
    int m_nRowId = -1;
    BYTE m_byPollAddress = kNoPollAddress;
    int m_nState = kStateDevice;
    std::string m_strChannel;
    std::string m_strDtmTag;
    std::string m_strSystemTag;
    bool m_bInUse = false;
    std::string m_strHartTag;
    std::string m_strManufacturer;
    LONG m_lDeviceId = 0;
    BYTE m_byHardwareRevision = 0;
    BYTE m_bySoftwareRevision = 0;
    std::string m_strDeviceType;
};

class CDeviceListRows {
public:
    // Starts a new build: no rows, ids from 0 again.
    void Clear();
    // A found device: a row of its own.
    void AddDevice(SRowItem device);
    // A device DTM: merged into the first row (in id order) of the same poll address and channel.
    void MergeItem(SRowItem dtm);
    const std::map<int, SRowItem>& Rows() const { return m_rows; }
    // The row of a list position (positions equal row ids in a list built afresh); null when none.
    const SRowItem* Row(int nRowId) const;

private:
    void AppendRow(SRowItem item);

    std::map<int, SRowItem> m_rows;
    xt::deliverable_ui::CRowIdPool m_pool;
};

// The texts of the columns the list shows as numbers: poll address "%02u", device id as six
// upper-case hexadecimal digits highest byte first, a revision "%u".
std::string PollAddressText(BYTE byPollAddress);
std::string DeviceIdText(LONG lDeviceId);
std::string RevisionText(BYTE byRevision);

}  // namespace xt::slotdtm
