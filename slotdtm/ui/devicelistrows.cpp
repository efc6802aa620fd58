/*
 * Builds the rows of the device list as plain data and formats their numeric columns. Rows are
 * held in a map keyed by ids from the pool, so walking the map follows the order in which rows
 * were added. A channel's devices must be added before its DTMs, since only MergeItem looks for a
 * partner row.
 */
#include "ui/devicelistrows.h"

#include <cstdio>
#include <utility>

namespace xt::slotdtm {

void CDeviceListRows::Clear() {
    m_rows.clear();
    m_pool.Clear();
}

void CDeviceListRows::AddDevice(SRowItem device) {
    device.m_eType = RI_DEVICE;
    device.m_nState = kStateDevice;
    AppendRow(std::move(device));
}

void CDeviceListRows::MergeItem(SRowItem dtm) {
    dtm.m_eType = RI_DTM;
    dtm.m_nState = kStateDtm;
    // With a device at address 5, the first DTM there turns its row into RI_DEVICE_DTM, and a
    // second gets its own row with the device data copied.
    for (auto& [id, row] : m_rows) {
        if (row.m_byPollAddress != dtm.m_byPollAddress || row.m_strChannel != dtm.m_strChannel) continue;
        if (row.m_eType == RI_DEVICE) {
            row.m_eType = RI_DEVICE_DTM;
            row.m_nState = kStateDeviceWithDtm;
            row.m_strChannel = dtm.m_strChannel;
            row.m_strDtmTag = dtm.m_strDtmTag;
            row.m_strSystemTag = dtm.m_strSystemTag;
            return;
        }
        if (row.m_eType == RI_DEVICE_DTM) {
            // A second DTM of a device that has one: its own row, showing the device's data.
            dtm.m_bInUse = row.m_bInUse;
            dtm.m_strHartTag = row.m_strHartTag;
            dtm.m_strManufacturer = row.m_strManufacturer;
            dtm.m_strDeviceType = row.m_strDeviceType;
            dtm.m_lDeviceId = row.m_lDeviceId;
            dtm.m_byHardwareRevision = row.m_byHardwareRevision;
            dtm.m_bySoftwareRevision = row.m_bySoftwareRevision;
        }
        // Only the first match counts; a DTM that meets a mere DTM row is appended without device
        // data.
        break;
    }
    AppendRow(std::move(dtm));
}

const SRowItem* CDeviceListRows::Row(int nRowId) const {
    const auto it = m_rows.find(nRowId);
    return it == m_rows.end() ? nullptr : &it->second;
}

void CDeviceListRows::AppendRow(SRowItem item) {
    item.m_nRowId = m_pool.Allocate();
    const int nId = item.m_nRowId;
    m_rows.emplace(nId, std::move(item));
}

std::string PollAddressText(BYTE byPollAddress) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(byPollAddress));
    return text;
}

std::string DeviceIdText(LONG lDeviceId) {
    // Bits above the low 24 are dropped: 0x010A1B2C gives "0A1B2C".
    const auto id = static_cast<unsigned long>(lDeviceId);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned>((id >> 16) & 0xFF),
                  static_cast<unsigned>((id >> 8) & 0xFF), static_cast<unsigned>(id & 0xFF));
    return text;
}

std::string RevisionText(BYTE byRevision) { return std::to_string(static_cast<unsigned>(byRevision)); }

}  // namespace xt::slotdtm
