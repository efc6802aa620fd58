// The communication DTM's construction and tables: its trace log, its parameters, its function
// table, its one channel, its schemas and the DTM-version item of its data set.
#include "dtmobject.h"
#include "hartipmessage.h"

#include <algorithm>
#include <iterator>

#include "xtfdt_stream_form.h"
#include "xtfdt_variant.h"
#include "xtfdt_workers.h"

namespace xt::busdtm {

namespace {

// The factory-default controller address: 192.168.1.100, first octet in the low byte.
constexpr double kDefaultLocation = 0x6401A8C0;
constexpr double kMaxUI4 = 4294967295.0;
constexpr WORD kDefaultPort = 5094;

constexpr const char16_t* kDefaultChannelInformation =
    u"<fdt:ChannelInformation>\n  <fdt:BusCategories>\n    <fdt:BusCategory busCategory "
    u"=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\"\n\t\t\t\t\t\tbusCategoryName=\"ORVEL Kestro 7300 Communication\">\n"
    u"\t\t<fdt:CommunicationTypeEntry communicationType = \"supported\"/>\n\t</fdt:BusCategory>\n"
    u"  </fdt:BusCategories>\n  <fdt:ChannelModes>\n    <fdt:ChannelMode channelMode=\"communication\" />\n"
    u"  </fdt:ChannelModes>\n</fdt:ChannelInformation>\n";

const ChannelTableRecord kChannelTable[] = {
    {kDefaultChannelName, CLSID_OrvelNexChannel, nullptr, 0, kDefaultChannelInformation},
};

// The function table: every row for observers and up, in every operation phase.
const COrvelNexBusDTM::FunctionInfo kFunctionTable[] = {
    {eStandardFunction, 4, 1, "ORVEL Kestro 7300 Selection", "ORVEL Kestro 7300 Selection",
     "Select ORVEL Kestro 7300.", nullptr, 1, 1, 0xFFFFFFFF, FALSE, nullptr, &CLSID_ConfigCtrl,
     "OrvelKestro7300.BusDTM_ConfigCtrl", FALSE, TRUE, nullptr, nullptr, nullptr},
    {eActiveXFunction, 0, 2, "Device List", "Device List", "Display list of modules and DTMs", nullptr, 1, 1,
     0xFFFFFFFF, FALSE, nullptr, &CLSID_DeviceListCtrl, "OrvelKestro7300.BusDTM__DeviceListCtrl", FALSE, TRUE,
     nullptr, nullptr, nullptr},
    {eActiveXFunction, 0, 3, "Set DeviceDTM Address", "Set DeviceDTM Address",
     "Set tag and address of newly added deviceDTM", nullptr, 3, 1, 0xFFFFFFFF, FALSE, nullptr,
     &CLSID_SetDevDtmAddrCtrl, "OrvelKestro7300.BusDTM_SetDevDtmAddrCtrl", FALSE, FALSE, nullptr, nullptr, nullptr},
    {},
};

}  // namespace

COrvelNexBusDTM::COrvelNexBusDTM() {
    // Every communication DTM of the process shares one log; the first opens it.
    TraceLog::Start(this, kLogFileName);
}

COrvelNexBusDTM::~COrvelNexBusDTM() {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::~COrvelNexBusDTM()");
    TraceLog::Stop(this);
}

HRESULT COrvelNexBusDTM::FinalConstruct() {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::FinalConstruct()");
    return Base::FinalConstruct();
}

HRESULT COrvelNexBusDTM::DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::DefineParameters()");
    constexpr LONG none = -1;
    // The three trailing words: persistent, status, lowest user level.
    AddParameter(pColl, 0, PAR_ID_Device, none, "Device", 0, VT_BSTR, "", "", "", "Kestro 7300", 0, 16, 1);
    AddParameter(pColl, 0, PAR_ID_DeviceType, none, "DeviceType", 0, VT_BSTR, "", "", "", "QRT Controller", 0, 16, 1);
    AddParameter(pColl, 0, PAR_ID_SystemLabel, none, "SystemLabel", 0, VT_BSTR, "", "", "", "ORVEL Kestro 7300", 0,
                 113, 2);
    AddParameter(pColl, 0, eTagID, none, "DTM Tag", 0, VT_BSTR, "", "", "", "ORVEL Kestro 7300", 1, 49, 1, 0, nullptr,
                 0x2000);
    AddRangeParameter(pColl, 0, PAR_ID_ScanActive, none, "Scan Active", 0, VT_BOOL, 0, 65535, 0, 0, 0, 16, 1);
    AddRangeParameter(pColl, 0, PAR_ID_ChildDtmChanged, none, "ChildDTM was changed", 0, VT_UI4, 0, kMaxUI4, 0, 0, 0,
                      16, 1);
    AddParameter(pColl, 0, PAR_ID_NewDeviceDtmId, none, "ID of new deviceDTM", 0, VT_BSTR, "", "", "", "x", 0, 16, 1);
    AddParameter(pColl, 0, PAR_ID_SelectedChannel, none, "selected channel", 0, VT_BSTR, "", "", "", "x", 0, 16, 1);
    AddRangeParameter(pColl, PARMODE_DEVICE, PAR_ID_Location, none, "Location", 0, VT_UI4, 0, kMaxUI4, 0,
                      kDefaultLocation, 1, 49, 1);
    AddRangeParameter(pColl, PARMODE_DEVICE, PAR_ID_Timeout, none, "Timeout", 0, VT_UI4, 1000, kLongestTimeoutMs, 5000,
                      5000, 1, 49, 1);
    AddRangeParameter(pColl, PARMODE_DEVICE, PAR_ID_UseDefaultPort, none, "Use default port", 0, VT_BOOL, 0, 0, 0, 1,
                      1, 49, 1);
    AddRangeParameter(pColl, PARMODE_DEVICE, PAR_ID_Port, none, "Port", 0, VT_UI2, 0, 65535, 0, kDefaultPort, 1, 49, 1);
    // Named as 1003 on purpose: the configuration dialog shows the two as one choice.
    AddRangeParameter(pColl, PARMODE_DEVICE, PAR_ID_Primary, none, "Use default port", 0, VT_BOOL, 0, 0, 0, 1, 1, 49,
                      1);
    AddRangeParameter(pColl, PARMODE_DEVICE, PAR_ID_DtmConnected, none, "DTM was connected successfully", 0, VT_BOOL,
                      0, 0, 0, 0, 0, 49, 1);
    // What a frame tells a person the DTM waits for while it goes online: the scan mark spans the
    // whole start, and the connected mark comes after it.
    AddRangeParameter(pColl, 0, PAR_ID_SessionStartStep, none, "Session start step", 0, VT_UI1, 0, 3, 0, 0, 0, 16, 1);
    if (pCount) pColl->GetCount(pCount);
    return S_OK;
}

const char* const* COrvelNexBusDTM::XMLSchemaList() {
    static const char* const kSchemas[] = {
        "DTMInformationSchema.xml", "DTMParameterSchema.xml",      "FDTDataTypesSchema.xml",
        "FDTApplicationIdSchema.xml", "DTMFunctionsSchema.xml",    "DTMFunctionCallSchema.xml",
        "FDTOperationPhaseSchema.xml", "FDTUserInformationSchema.xml", "DTMInitSchema.xml",
        "FDTUserMessageSchema.xml",   ""};
    return kSchemas;
}

std::span<const ChannelTableRecord> COrvelNexBusDTM::GetChannelTable() { return kChannelTable; }

COrvelNexBusDTM::FunctionInfo* COrvelNexBusDTM::GetFunctionTable() {
    // One copy per object: the container changes its flags.
    auto* copy = new FunctionInfo[std::size(kFunctionTable)];
    std::copy(std::begin(kFunctionTable), std::end(kFunctionTable), copy);
    return copy;
}

HRESULT COrvelNexBusDTM::WriteDtmVersion(IStream* pStm) {
    const CFdtVariant vVersion{CComVariant(kDtmVersion)};
    const HRESULT hRes = vVersion.WriteToStream(pStm);
    XT_CHECK(SUCCEEDED(hRes), "vDtmVersion.WriteToStream(pStm)");
    return hRes;
}

HRESULT COrvelNexBusDTM::ReadDtmVersion(IStream* pStm) {
    // Data sets without the DTM version go straight on to the format version, a text too; an
    // item of type VT_I4 here is left for that next read.
    ULARGE_INTEGER position{};
    HRESULT hRes = pStm->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
    if (!XT_CHECK(SUCCEEDED(hRes), "pStm->Seek(liNull, STREAM_SEEK_CUR, &ulPos)")) return hRes;
    CFdtVariant vVersion;
    hRes = vVersion.ReadFromStream(pStm);
    if (!XT_CHECK(SUCCEEDED(hRes), "vDtmVersion.ReadFromStream(pStm)")) return hRes;
    if (vVersion.vt != VT_I4) return S_OK;
    hRes = pStm->Seek(LARGE_INTEGER{static_cast<LONGLONG>(position.QuadPart)}, STREAM_SEEK_SET, nullptr);
    XT_CHECK(SUCCEEDED(hRes), "pStm->Seek(liPos, STREAM_SEEK_SET, 0)");
    return hRes;
}

HRESULT COrvelNexBusDTM::HandleStateReachedEvent(DWORD dwId, const VARIANT&) {
    // The user interfaces read everything again; the worker tells them from a thread of its own.
    auto* pWorker = new CActiveXMessageWorker(dwId);
    if (FAILED(ExecuteWorkerThread(pWorker))) delete pWorker;
    return S_OK;
}
}  // namespace xt::busdtm

template HRESULT xt::CreateModuleObject<xt::busdtm::COrvelNexBusDTM>(IUnknown*, REFIID, void**);
