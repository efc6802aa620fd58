// The module DTM's construction and tables: its trace log, its module parameters, its eight HART
// channels, its user-interface functions and its schemas; the protocol it joins to its
// communication client, and what it does when a state is reached.
#pragma once

#include <algorithm>
#include <iterator>

#include "xtfdt_workers.h"

namespace xt::slotdtm::detail {

// Shared by all eight channel records, so a change here reaches each channel. The two category ids
// must equal kHartBusCategory and kHartFskBusCategory, which are separate literals.
inline constexpr const char16_t* kHartChannelInformation =
    u"<fdt:ChannelInformation>\n  <fdt:BusCategories>\n    <fdt:BusCategory busCategory "
    u"=\"036D1498-387B-11D4-86E1-00E0987270B9\" busCategoryName=\"HART\">\n"
    u"\t\t<fdt:CommunicationTypeEntry communicationType = \"supported\"/>\n\t</fdt:BusCategory>\n"
    u"    <fdt:BusCategory busCategory =\"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D\" busCategoryName=\"HART FSK\">\n"
    u"\t\t<fdt:CommunicationTypeEntry communicationType = \"supported\"/>\n\t</fdt:BusCategory>\n"
    u"  </fdt:BusCategories>\n  <fdt:ChannelModes>\n    <fdt:ChannelMode channelMode=\"communication\" />\n"
    u"  </fdt:ChannelModes>\n</fdt:ChannelInformation>\n";

// The module's eight HART channels.
inline constexpr ChannelTableRecord kChannelTable[] = {
    {u"HartCommChannel1", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
    {u"HartCommChannel2", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
    {u"HartCommChannel3", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
    {u"HartCommChannel4", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
    {u"HartCommChannel5", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
    {u"HartCommChannel6", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
    {u"HartCommChannel7", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
    {u"HartCommChannel8", CLSID_HartCommChannel, nullptr, 0, kHartChannelInformation},
};

// The user-interface functions in their order: every row for observers and up, in every
// operation phase, name and label equal. Functions 3 to 7 are enabled but hidden: the DTM and its
// user interfaces open them.
template <class T>
const SxtFDT_FunctionInfo<T>* FunctionTable() {
    // Rows are filled by position, so a field added to SxtFDT_FunctionInfo anywhere but at its end
    // shifts the values of each row. DeviceDtmAdded opens ActX_ID_SetDevDtmAddr and
    // GetScanRangeViaGUI opens ActX_ID_SetScanRange, so these ids must keep a row here. The table
    // is const and shared by all objects of one T.
    static const SxtFDT_FunctionInfo<T> kTable[] = {
        {eStandardFunction, 10, ActX_ID_HartSettings, "HART Settings", "HART Settings",
         "Change parameters for connecting on HART", nullptr, 1, 1, 0xFFFFFFFF, FALSE, nullptr, &CLSID_HartSettings,
         "OrvelKestro7300.OrvelHartDTM_HartSettings", TRUE, FALSE, nullptr, nullptr, nullptr},
        {eActiveXFunction, 0, ActX_ID_DeviceList, "Device List", "Device List", "Display list of devices on HART bus",
         nullptr, 1, 1, 0xFFFFFFFF, FALSE, nullptr, &CLSID_DeviceListCtrl,
         "OrvelKestro7300.Hart73K1200G_DeviceListCtrl", FALSE, TRUE, nullptr, nullptr, nullptr},
        {eActiveXFunction, 0, ActX_ID_SetDevDtmAddr, "Set DeviceDTM Address", "Set DeviceDTM Address",
         "Set tag and address of newly added deviceDTM", nullptr, 3, 1, 0xFFFFFFFF, FALSE, nullptr,
         &CLSID_SetDevDtmAddrCtrl, "OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl", FALSE, FALSE, nullptr, nullptr,
         nullptr},
        {eActiveXFunction, 0, ActX_ID_SetSlaveAddr, "Change Slave Address", "Change Slave Address",
         "Change address of HART slave device", nullptr, 3, 1, 0xFFFFFFFF, FALSE, nullptr, &CLSID_SetSlaveAddrCtrl,
         "OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl", FALSE, FALSE, nullptr, nullptr, nullptr},
        {eActiveXFunction, 0, ActX_ID_GetAddrForDtm, "Get Address for DTM", "Get Address for DTM",
         "Get Address for DTM", nullptr, 3, 1, 0xFFFFFFFF, FALSE, nullptr, &CLSID_GetNewAddressForDtmCtrl,
         "OrvelKestro7300.Hart73K1200G_GetAddrForDtm", FALSE, FALSE, nullptr, nullptr, nullptr},
        {eActiveXFunction, 0, ActX_ID_SetDevAndDtmAddr, "Set DTM and Device Address", "Set DTM and Device Address",
         "Set tag and address of DTM and address of device", nullptr, 3, 1, 0xFFFFFFFF, FALSE, nullptr,
         &CLSID_SetDevAndDtmAddrCtrl, "OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr", FALSE, FALSE, nullptr, nullptr,
         nullptr},
        {eActiveXFunction, 0, ActX_ID_SetScanRange, "Set Scan Range", "Set Scan Range", "Set Scan Range", nullptr, 3, 1,
         0xFFFFFFFF, FALSE, nullptr, &CLSID_ScanRangeActiveX, "xtFDT.xtHrtFdtScanRangeActiveX", FALSE, FALSE, nullptr,
         nullptr, nullptr},
        {},
    };
    return kTable;
}
// Seven functions and the empty closing row. GetFunctionTable allocates and copies by this number,
// so a new row needs it raised: otherwise the copy would lose the closing row. A number larger
// than the table would read past its end.
inline constexpr std::size_t kFunctionTableSize = 8;

}  // namespace xt::slotdtm::detail

namespace xt::slotdtm {

// The object's address is its key in the log, and the destructor passes the same one to Stop.
template <class T, const CLSID* pClsid>
CDtmObjectBase<T, pClsid>::CDtmObjectBase() {
    // Every module DTM of the process shares one log; the first opens it.
    TraceLog::Start(this, xt::slotdtm::kLogFileName);
}

// Gives up only this object's use of the log, under the key the constructor registered.
template <class T, const CLSID* pClsid>
CDtmObjectBase<T, pClsid>::~CDtmObjectBase() {
    TraceLog::Stop(this);
}

// The base class is built first, and if it fails the protocol is not added. The list holds the
// address of a member of this object, so nobody may delete that entry or use it after the DTM is
// gone.
template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::FinalConstruct() {
    XT_TRACE_FUNCTION("CDtmObjectBase::FinalConstruct()");
    const HRESULT hRes = Base::FinalConstruct();
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(_baseClass::FinalConstruct())) >= 0)")) return hRes;
    // The client chooses among its protocols by the parent channel's bus categories.
    this->m_ProtocolList.push_back(&m_Protocol);
    return S_OK;
}

// The parameters themselves come from the free function of the same name. The count is optional
// and is read only after they are defined.
template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::DefineModuleParameters(CParamCollection* pColl, LONG* pCount) {
    // The qualified name is required: inside the class the bare name would find this member
    // function instead of the free one.
    xt::slotdtm::DefineModuleParameters(*this, pColl);
    if (pCount) pColl->GetCount(pCount);
    return S_OK;
}

// The caller gets no count, only a pointer to ten schema names and a closing empty string, so a
// new name belongs before that last entry. The array is static, which keeps the pointer valid
// after the return.
template <class T, const CLSID* pClsid>
const char* const* CDtmObjectBase<T, pClsid>::XMLSchemaList() {
    static const char* const kSchemas[] = {
        "DTMInformationSchema.xml", "DTMInitSchema.xml",          "DTMParameterSchema.xml",
        "FDTDataTypesSchema.xml",   "FDTApplicationIdSchema.xml", "DTMFunctionsSchema.xml",
        "DTMFunctionCallSchema.xml", "FDTOperationPhaseSchema.xml", "FDTUserInformationSchema.xml",
        "FDTUserMessageSchema.xml", ""};
    return kSchemas;
}

// The span is a view of the constant table and carries its length, so nothing is copied or to be
// freed, and a row added to kChannelTable is picked up without a change here.
template <class T, const CLSID* pClsid>
std::span<const ChannelTableRecord> CDtmObjectBase<T, pClsid>::GetChannelTable() {
    return xt::slotdtm::detail::kChannelTable;
}

template <class T, const CLSID* pClsid>
typename CDtmObjectBase<T, pClsid>::FunctionInfo* CDtmObjectBase<T, pClsid>::GetFunctionTable() {
    // One copy per object: the container changes its flags.
    const FunctionInfo* table = xt::slotdtm::detail::FunctionTable<T>();
    // The array comes from new[] and passes to whoever calls this, so it has to be released with
    // delete[]. The shared table keeps its first values whatever is changed in the copy.
    auto* copy = new FunctionInfo[xt::slotdtm::detail::kFunctionTableSize];
    std::copy(table, table + xt::slotdtm::detail::kFunctionTableSize, copy);
    return copy;
}

// Each accepted event is passed on to the user interfaces; reaching online also tells the HART
// channels first. The result is S_OK even when the worker could not be started, so a caller learns
// only of an event out of range. The second argument is not used.
template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::HandleStateReachedEvent(DWORD dwEvent, const VARIANT&) {
    XT_TRACE_FUNCTION("CDtmObjectBase::HandleStateReachedEvent()");
    // The test relies on the order of the DTMEVENT_STATEREACHED values: an event added outside
    // these two ends would be refused.
    if (!XT_CHECK(dwEvent >= DTMEVENT_STATEREACHED_RUNNING && dwEvent <= DTMEVENT_STATEREACHED_DESTROYED,
                  "(DTMEVENT_STATEREACHED_RUNNING <= dwEvent) && (DTMEVENT_STATEREACHED_DESTROYED >= dwEvent)"))
        return E_INVALIDARG;
    if (dwEvent == DTMEVENT_STATEREACHED_ONLINE) {
        LogFormat(xt::trace::kStateAndActivity, "DtmObjBase: handle state reached online\r\n");
        xt::dtm::VisitBaseChannels(GetControllingUnknown(), [](LONG, IxtFdtBaseChannel* pChannel) {
            // The message carries no data and the post's result is not looked at: the visitor
            // returns true either way, so a channel that refuses the message does not alter the
            // visit.
            pChannel->PostChannelMessage(CComVariant(static_cast<int>(xt::slotdtm::kChannelMsgGoOnline)),
                                         CComVariant());
            return true;
        });
    }
    // The user interfaces read everything again; the worker tells them from a thread of its own.
    auto* pWorker = new CActiveXMessageWorker(dwEvent);
    // Only a refused worker is still ours to delete. Once it has been accepted, pWorker must not
    // be touched here, as it may already be running on its own thread.
    if (FAILED(this->ExecuteWorkerThread(pWorker))) delete pWorker;
    return S_OK;
}
}  // namespace xt::slotdtm
