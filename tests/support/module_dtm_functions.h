// The gateway-module DTM's function table, row by row as the module DTM defines it: seven
// functions and the entry that ends the table. In every row the name is the label, the lowest
// user level 1 and every operation phase listed; the user interfaces' ProgIDs stand for the
// module's user-interface classes, which are built with the module DTM.
#pragma once

#include <vector>

#include "xtfdt_functioninfo.h"
#include "xtfdt_functionlist.h"

namespace xt::test {

inline constexpr const char* kHartSettingsProgId = "Kestro7300.HartSettingsUi.1";

template <class T>
std::vector<SxtFDT_FunctionInfo<T>> ModuleDtmFunctionTable() {
    // {id, label, kind, application id, help, flags, printable, resizable, ProgID}
    struct Row {
        int id;
        const char* label;
        int kind;
        int applicationId;
        const char* help;
        BYTE flags;
        BOOL printable;
        BOOL resizable;
        const char* progId;
    };
    static const Row kRows[] = {
        {1, "HART Settings", eStandardFunction, 10, "Change parameters for connecting on HART", 0x01, 1, 0,
         kHartSettingsProgId},
        {2, "Device List", eActiveXFunction, 0, "Display list of devices on HART bus", 0x01, 0, 1,
         "Kestro7300.DeviceListUi.1"},
        {4, "Set DeviceDTM Address", eActiveXFunction, 0, "Set tag and address of newly added deviceDTM", 0x03, 0, 0,
         "Kestro7300.DeviceDtmAddressUi.1"},
        {5, "Change Slave Address", eActiveXFunction, 0, "Change address of HART slave device", 0x03, 0, 0,
         "Kestro7300.SlaveAddressUi.1"},
        {6, "Get Address for DTM", eActiveXFunction, 0, "Get Address for DTM", 0x03, 0, 0,
         "Kestro7300.DtmAddressUi.1"},
        {3, "Set DTM and Device Address", eActiveXFunction, 0, "Set tag and address of DTM and address of device",
         0x03, 0, 0, "Kestro7300.DtmAndDeviceAddressUi.1"},
        {7, "Set Scan Range", eActiveXFunction, 0, "Set Scan Range", 0x03, 0, 0, "xtFDT.xtHrtFdtScanRangeActiveX"},
    };
    std::vector<SxtFDT_FunctionInfo<T>> table;
    for (const Row& r : kRows)
        table.push_back(SxtFDT_FunctionInfo<T>{r.kind, r.applicationId, r.id, r.label, r.label, r.help, "", r.flags, 1,
                                                0xFFFFFFFF, FALSE, nullptr, nullptr, r.progId, r.printable,
                                                r.resizable, "", "", ""});
    table.push_back(SxtFDT_FunctionInfo<T>{});
    return table;
}

}  // namespace xt::test
