/*
 * Shows I/O modules and child DTMs of the controller in one list. ListUpdate first asks the bus
 * DTM for the module in each unit and slot, then MergeChannel joins the child records of the
 * channels to those rows or adds rows of their own, and ShowList writes the result into the list
 * view. Row ids equal list indexes, which is how SelectedRow gets from the selection to its row. A
 * scan is started by a message to the DTM; its progress comes back as a parameter change that sets
 * m_bScanActive, the buttons and the status bar pane. The columns must exist before the first
 * ListUpdate.
 */
#include "devicelistctrl.h"

#include <cstdio>

#include "childdtminfos.h"
#include "dtmobject.h"
#include "platform/channel_collection.h"
#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/dialog.h"
#include "xtfdt_fdt_channel.h"

namespace xt::busdtm {

namespace {

using namespace xt::deliverable_ui;

struct SColumn {
    const char16_t* wccResId;
    int nWidth;
};
// The list's columns: the text name looked up in the translation and the width in pixels.
constexpr SColumn g_columns[] = {{u"IDS_ColName_Empty", 5},  {u"IDS_ColName_State", 42}, {u"IDS_ColName_Model", 110},
                                 {u"IDS_ColName_Unit", 100}, {u"IDS_ColName_Slot", 80},  {u"IDS_ColName_Descr", 280}};
// Index into g_columns of the column that is aligned to the right; it must follow if the columns
// are reordered.
constexpr int kSlotColumn = 4;

struct SStateText {
    int nResId;
    const char16_t* wccName;
};
// By state 1 to 5.
constexpr SStateText kStateTexts[] = {{IDS_DevListStatus_Device, u"IDS_DevListStatus_Device"},
                                      {IDS_DevListStatus_Configured, u"IDS_DevListStatus_Configured"},
                                      {IDS_DevListStatus_DTM, u"IDS_DevListStatus_DTM"},
                                      {IDS_DevListStatus_UnknownDevice, u"IDS_DevListStatus_UnknownDevice"},
                                      {IDS_DevListStatus_NoOnlineDTM, u"IDS_DevListStatus_NoOnlineDTM"}};

constexpr SResizeRule kResizeRules[] = {
    {IDC_XTFDTPARAMIDENTCTRL, kSizeX}, {IDC_XTFDTSTATUSBARCTRL, kSizeX | kMoveY}, {IDC_LIST_Devices, kSizeX | kSizeY},
    {IDC_BtnUpdateList, kMoveY},       {IDC_BtnChangeUnitSlot, kMoveX | kMoveY},  {IDC_BtnCancel, kMoveX | kMoveY},
};

// ShowList displays a row with another type as unknown, whatever state the row carries.
bool IsKnownModule(ULONG dwType) { return dwType == kModuleType73K1200G || dwType == kModuleType73K2400G; }

std::string Narrow(const CComBSTR& bs) { return xt::Utf16ToAnsi(bs.View()); }

// The row must exist already. With the default image of -1 the mask leaves the picture out and
// only the text is set. The list view copies the text, so a temporary string is enough.
void SetCell(HWND hList, int nItem, int nSubItem, const std::string& text, int nImage = -1) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | (nImage >= 0 ? LVIF_IMAGE : 0u);
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(text.c_str());
    item.iImage = nImage;
    SendMessageA(hList, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

CActXParInfo* CDeviceListCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    // The rows without a control only let the changes of 1006 and 1007 reach DisplayParameterByID.
    static CActXParInfo s_map[] = {
        CActXParInfo(PAR_ID_ScanActive, "Scan Active", 0, "%u"),
        CActXParInfo(PAR_ID_ChildDtmChanged, "Child DTM added or removed", 0, "%u"),
        CActXParInfo(PAR_ID_Device, "Device", IDC_XTFDTPARAMIDENTCTRL, "%s"),
        CActXParInfo(PAR_ID_DeviceType, "DeviceType", IDC_XTFDTPARAMIDENTCTRL, "%s"),
        CActXParInfo(),
    };
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const xt::actx::ControlTableEntry* CDeviceListCtrl::GetControlTable() {
    static const xt::actx::ControlTableEntry kTable[] = {
        {IDC_XTFDTPARAMIDENTCTRL, "IDC_XTFDTPARAMIDENTCTRL"},
        {IDC_LIST_Devices, "IDC_LIST_Devices"},
        {IDC_BtnUpdateList, "IDC_BtnUpdateList"},
        {IDC_BtnChangeUnitSlot, "IDC_BtnChangeUnitSlot"},
        {IDC_BtnCancel, "IDC_BtnCancel"},
        {0, nullptr},
    };
    return kTable;
}

// ---- the DTM's calls ----

HRESULT CDeviceListCtrl::ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = DeviceListCtrlChain::ActiveX_Initialize(pPHUnk, pvbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveX_Initialize(pPHUnk, pvbRes)")) return hRes;
        // An answer of false counts as a failure here even when the base returned a success code.
        if (!pvbRes || !*pvbRes) return E_FAIL;
        HWND hList = Item(IDC_LIST_Devices);
        // The image list is loaded once and kept in the member. CLR_DEFAULT takes the colour of
        // the bitmap's first pixel as the transparent one; that pixel lies in the unused image 0
        // and is magenta.
        if (!m_hImages)
            m_hImages =
                ImageList_LoadBitmap(xt::ThisModule(), MAKEINTRESOURCEA(IDB_DEVLIST_STATES), 32, 5, CLR_DEFAULT);
        if (m_hImages) SendMessageA(hList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hImages));
        // The state picture sits in column 1, and a list view draws pictures outside column 0 only
        // with LVS_EX_SUBITEMIMAGES.
        SendMessageA(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                     LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
        EnableControlsDependingOnDtmState();
        // The columns come before the rows because ShowList writes into subitems 1 to 5. This
        // first update also has the channels renew their child lists; the later ones take the
        // lists as they are.
        SetupList();
        ListUpdate(true);
        return S_OK;
    });
}

HRESULT CDeviceListCtrl::SetDTMState(EDtmState eState) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = DeviceListCtrlChain::SetDTMState(eState);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::SetDTMState(State)")) return hRes;
        EnableControlsDependingOnDtmState();
        // The list is built anew because the connection flag read in ListUpdate decides between
        // two of the row states.
        ListUpdate(false);
        return S_OK;
    });
}

HRESULT CDeviceListCtrl::ActiveXMessage(VARIANT vMessage, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwId = 0;
        const HRESULT hRes = xt::actx::ToUI4(vMessage, &dwId);
        if (!XT_CHECK(SUCCEEDED(hRes), "vMsg.ChangeType(VT_UI4)")) return hRes;
        // The column titles and the state texts are looked up when they are written, so a new
        // language needs both passes: TranslateList for the titles, ListUpdate for the rows. The
        // base gets the unchanged DTM state once more, after which the buttons are set again. The
        // message itself still goes to the base at the end.
        if (dwId == XTFDT_MSG_SET_LANGUAGE) {
            DWORD dwLanguage = 0;
            if (SUCCEEDED(xt::actx::ToUI4(vData, &dwLanguage))) OnLanguageChanged(dwLanguage);
            RelabelScanPane();
            TranslateList();
            ListUpdate(false);
            DeviceListCtrlChain::SetDTMState(static_cast<EDtmState>(m_dwDTMState));
            EnableControlsDependingOnDtmState();
        }
        return DeviceListCtrlChain::ActiveXMessage(vMessage, vData);
    });
}

HRESULT CDeviceListCtrl::DisplayParameterByID(DWORD dwParId, VARIANT vValue) {
    if (dwParId == PAR_ID_ScanActive) {
        // A value of another type than VT_BOOL counts as no scan.
        m_bScanActive = vValue.vt == VT_BOOL && vValue.boolVal != VARIANT_FALSE;
        if (m_bScanActive) {
            EnableWindow(Item(IDC_BtnChangeUnitSlot), FALSE);
            EnableWindow(Item(IDC_BtnUpdateList), FALSE);
        } else {
            // The end of a scan is the moment to collect its results; while it runs, the list is
            // not rebuilt from here.
            ListUpdate(false);
        }
        SetInstanceDataSetOnStatusBar(kScanPane, m_bScanActive ? kScanPaneScanning : 0);
        EnableControlsDependingOnDtmState();
        return S_OK;
    }
    if (dwParId == PAR_ID_ChildDtmChanged) {
        // The value is not looked at: the change alone is the signal to rebuild the list.
        ListUpdate(false);
        EnableControlsDependingOnDtmState();
        return S_OK;
    }
    return DeviceListCtrlChain::DisplayParameterByID(dwParId, vValue);
}

HRESULT CDeviceListCtrl::Activate(IXtInPlaceSite* pSite, HWND hWndParent, const RECT* pRect) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = DeviceListCtrlChain::Activate(pSite, hWndParent, pRect);
        if (FAILED(hRes)) return hRes;
        m_layout.Init(DialogWindow(), kResizeRules);
        // The pane is created in the hosted status bar, which is looked up after the base has
        // activated the control.
        PrepareScanPane();
        return hRes;
    });
}

// ---- the list ----

void CDeviceListCtrl::AddRow(SRowItem row) {
    // The id is stored in the row before the move, so that the key and the row's own id agree.
    row.nRowId = m_rowIds.Allocate();
    m_rows[row.nRowId] = std::move(row);
}

HRESULT CDeviceListCtrl::ListUpdate(bool bRefreshChildList) {
    // Rows and ids are cleared together so that the numbering starts afresh. The connection flag
    // falls back to false and stays so if the parameter cannot be read.
    m_rows.clear();
    m_rowIds.Clear();
    m_bDtmConnected = false;
    if (m_spParamHandler) {
        CComVariant vConnected;
        if (SUCCEEDED(m_spParamHandler->GetParameterValue(CComVariant(PAR_ID_DtmConnected, VT_UI4), &vConnected)))
            m_bDtmConnected = vConnected.vt == VT_BOOL && vConnected.boolVal != VARIANT_FALSE;
    }
    if (CComPtr<IOrvelNexBusDTM> spBusDtm = DtmPart<IOrvelNexBusDTM>()) {
        // Seven units of 36 slots make 252 questions. A failing answer means no row for that
        // position. The modules must come before the channels, because MergeChannel looks for its
        // partners among the rows already present.
        for (BYTE byUnit = 0; byUnit <= 6; ++byUnit)
            for (BYTE bySlot = 1; bySlot <= 36; ++bySlot) {
                ULONG dwType = 0;
                BYTE byId = 0;
                if (FAILED(spBusDtm->GetIoCardID(byUnit, bySlot, &dwType, &byId))) continue;
                SRowItem row;
                row.nKind = SRowItem::RI_DEVICE;
                row.nState = kStateDevice;
                row.byUnit = byUnit;
                row.bySlot = bySlot;
                row.dwModuleType = dwType;
                AddRow(std::move(row));
            }
    }
    if (CComPtr<IDtmChannel> spDtmChannel = DtmPart<IDtmChannel>()) {
        CComPtr<IUnknown> spUnk;
        CComPtr<IChannelCollection> spChannels;
        if (SUCCEEDED(spDtmChannel->GetChannels(&spUnk)) && spUnk)
            spUnk->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&spChannels));
        LONG lCount = 0;
        if (spChannels) spChannels->get_Count(&lCount);
        // The collection counts from 1, so the last valid index is lCount itself. Without a
        // collection lCount is 0 and the loop does not run.
        for (LONG i = 1; i <= lCount; ++i) {
            CComVariant vIndex(static_cast<int>(i));
            CComPtr<IUnknown> spItem;
            CComPtr<IOrvelNexChannel> spChannel;
            if (FAILED(spChannels->Item(&vIndex, &spItem)) || !spItem) continue;
            spItem->QueryInterface(IID_IOrvelNexChannel, reinterpret_cast<void**>(&spChannel));
            // An item without this channel interface is passed over, and the result of one channel
            // does not keep the next from being merged.
            if (spChannel) MergeChannel(spChannel, bRefreshChildList);
        }
    }
    return ShowList();
}

HRESULT CDeviceListCtrl::MergeChannel(IOrvelNexChannel* pChannel, bool bRefreshChildList) {
    CComBSTR bsChannelName;
    HRESULT hRes = pChannel->GetChannelName(&bsChannelName);
    if (!XT_CHECK(SUCCEEDED(hRes), "pChannel->GetChannelName(&bsChannelName)")) return hRes;
    // Must come before the text is fetched, otherwise the renewed list would not show until a
    // later update.
    if (bRefreshChildList) pChannel->UpdateChildList();
    CComBSTR bsInfos;
    if (FAILED(hRes = pChannel->GetChildDtmInfos(&bsInfos))) return hRes;
    std::vector<SChildDtmInfo> records;
    // S_FALSE passes this test: the records before an unreadable one are still merged. A text that
    // is not hexadecimal ends the work for this channel.
    if (FAILED(hRes = DecodeChildDtmInfos(bsInfos, &records))) return hRes;
    for (const SChildDtmInfo& info : records) {
        SRowItem candidate;
        candidate.nKind = SRowItem::RI_DTM;
        // The address is unit * 100 + slot: 312 gives unit 3, slot 12. Values out of range are
        // replaced before the cast to BYTE, which would otherwise let a unit of 256 pass as 0. So
        // 740 becomes unit 0, slot 1, and a negative address ends there too.
        const LONG lUnit = info.lAddress / 100;
        const LONG lSlot = info.lAddress % 100;
        candidate.byUnit = static_cast<BYTE>(lUnit < 0 || lUnit > 6 ? 0 : lUnit);
        candidate.bySlot = static_cast<BYTE>(lSlot < 1 || lSlot > 36 ? 1 : lSlot);
        const std::u16string_view type = info.bsDevTypeName.View();
        // The names are compared exactly, including case and spaces. Another name gives type 0,
        // which ShowList presents as an unknown module.
        candidate.dwModuleType = type == u"HART 73K-1200G"   ? kModuleType73K1200G
                                 : type == u"HART 73K-2400G" ? kModuleType73K2400G
                                                             : 0;
        candidate.nState = m_bDtmConnected ? kStateDtm : kStateNoOnlineDtm;
        candidate.bsSystemTag = info.bsSystemTag;
        candidate.bsChannelName = bsChannelName;
        // Unit, slot and module type must all agree. A DTM of another type at the same position
        // therefore gets a row of its own beside the module's.
        auto match = m_rows.end();
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
            if (it->second.byUnit == candidate.byUnit && it->second.bySlot == candidate.bySlot &&
                it->second.dwModuleType == candidate.dwModuleType) {
                match = it;
                break;
            }
        // Only a module still without a DTM is joined. A second DTM for the same position and type
        // finds a row that is already RI_DEVICE_DTM and is added separately, so it stays visible.
        if (match != m_rows.end() && match->second.nKind == SRowItem::RI_DEVICE) {
            match->second.nKind = SRowItem::RI_DEVICE_DTM;
            // A joined row is shown as configured whether or not the DTM is connected; the
            // connection matters for rows without a module.
            match->second.nState = kStateConfigured;
            match->second.bsSystemTag = candidate.bsSystemTag;
            match->second.bsChannelName = candidate.bsChannelName;
        } else {
            AddRow(std::move(candidate));
        }
    }
    return S_OK;
}

HRESULT CDeviceListCtrl::ShowList() {
    HWND hList = Item(IDC_LIST_Devices);
    // Ids are drawn again below, one for each row, so that the pool stands where the list does.
    // The button is disabled because emptying the list removes the selection.
    m_rowIds.Clear();
    SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    EnableWindow(Item(IDC_BtnChangeUnitSlot), FALSE);
    for (auto& [nRowId, row] : m_rows) {
        m_rowIds.Allocate();  // the pool numbers the shown rows as the list does
        LVFINDINFOA find{};
        find.flags = LVFI_PARAM;
        find.lParam = nRowId;
        int nItem = static_cast<int>(
            SendMessageA(hList, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        // The list was just emptied, so a row is normally not found and is appended at the end.
        // Index and row id stay equal through this, which SelectedRow needs; a list that sorted
        // its items would break it.
        if (nItem < 0) {
            LVITEMA item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
            item.pszText = const_cast<LPSTR>("");
            item.lParam = nRowId;
            nItem = static_cast<int>(SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        }
        if (nItem < 0) continue;
        const int nState = IsKnownModule(row.dwModuleType) ? row.nState : kStateUnknown;
        char szText[64];
        if (row.dwModuleType == kModuleType73K1200G) std::snprintf(szText, sizeof szText, "HART 73K-1200G");
        else if (row.dwModuleType == kModuleType73K2400G) std::snprintf(szText, sizeof szText, "HART 73K-2400G");
        else std::snprintf(szText, sizeof szText, "??? (ID: 0x%08X)", static_cast<unsigned>(row.dwModuleType));
        SetCell(hList, nItem, 1, "", nState);
        SetCell(hList, nItem, 2, szText);
        SetCell(hList, nItem, 3, GetUnitName(row.byUnit));
        // A slot outside 1 to 36 would be marked, 40 as "!!! 40". ListUpdate and MergeChannel keep
        // to that range themselves.
        std::snprintf(szText, sizeof szText, row.bySlot >= 1 && row.bySlot <= 36 ? "%u" : "!!! %u",
                      static_cast<unsigned>(row.bySlot));
        SetCell(hList, nItem, 4, szText);
        SetCell(hList, nItem, 5, StateText(nState));
    }
    return S_OK;
}

std::string CDeviceListCtrl::GetUnitName(unsigned nUnit) {
    char szText[32];
    if (nUnit == 0) return "Control Unit";
    std::snprintf(szText, sizeof szText, nUnit <= 6 ? "Expansion Unit %u" : "??? (%u)", nUnit);
    return szText;
}

std::string CDeviceListCtrl::StateText(int nState) {
    // The states count from 1 and the table from 0, so state 1 is element 0. The range is checked
    // before the access; an unknown state or a failed lookup gives an empty text.
    if (nState < 1 || nState > 5) return {};
    CComBSTR bsText;
    const SStateText& s = kStateTexts[nState - 1];
    if (FAILED(GetLocalizedString(s.nResId, s.wccName, &bsText))) return {};
    return Narrow(bsText);
}

HRESULT CDeviceListCtrl::SetupList() {
    HWND hList = Item(IDC_LIST_Devices);
    // Removes rows but no columns. A second call would insert the six columns once more, so a
    // change of language goes through TranslateList instead.
    SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < static_cast<int>(std::size(g_columns)); ++i) {
        CComBSTR bsResult;
        const bool bFound = XT_CHECK(SUCCEEDED(GetLocalizedString(0, g_columns[i].wccResId, &bsResult)),
                                     "GetLocalizedString(0, g_columns[i].wccResId, pbsResult)");
        const std::string text = Narrow(bsResult);
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = i == kSlotColumn ? LVCFMT_RIGHT : LVCFMT_LEFT;
        // A column whose title is missing is hidden by width 0 and not left out: the subitem
        // numbers used by ShowList stay valid.
        column.cx = bFound ? g_columns[i].nWidth : 0;
        column.pszText = const_cast<LPSTR>(text.c_str());
        column.iSubItem = i;
        SendMessageA(hList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    return S_OK;
}

HRESULT CDeviceListCtrl::TranslateList() {
    if (!m_spParamHandler) return S_FALSE;
    HWND hList = Item(IDC_LIST_Devices);
    for (int i = 0; i < static_cast<int>(std::size(g_columns)); ++i) {
        CComBSTR bsResult;
        XT_CHECK(SUCCEEDED(GetLocalizedString(0, g_columns[i].wccResId, &bsResult)),
                 "GetLocalizedString(0, g_columns[i].wccResId, pbsResult)");
        const std::string text = Narrow(bsResult);
        LVCOLUMNA column{};
        // With only the text in the mask, the widths the user has set and the order of the columns
        // survive the change of language.
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<LPSTR>(text.c_str());
        SendMessageA(hList, LVM_SETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    return S_OK;
}

// ---- enabling and the buttons ----

HRESULT CDeviceListCtrl::EnableControlsDependingOnDtmState() {
    // Both buttons start disabled. This method gives back only the update button: online, with
    // write access, with displays enabled and without a running scan. The other one depends on the
    // selection and is enabled in CheckSelection.
    EnableWindow(Item(IDC_BtnChangeUnitSlot), FALSE);
    EnableWindow(Item(IDC_BtnUpdateList), FALSE);
    if (m_dwDTMState == dsONLINE && !IsReadOnly() && m_bDisplaysEnabled)
        EnableWindow(Item(IDC_BtnUpdateList), m_bScanActive ? FALSE : TRUE);
    return S_OK;
}

// The pointer leads into m_rows and is valid until the next ListUpdate clears them. No selection,
// or an index without a row, gives null.
const SRowItem* CDeviceListCtrl::SelectedRow() {
    const int nItem =
        static_cast<int>(SendMessageA(Item(IDC_LIST_Devices), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (nItem < 0) return nullptr;
    const auto it = m_rows.find(nItem);  // the item index of a row is its row id
    return it == m_rows.end() ? nullptr : &it->second;
}

void CDeviceListCtrl::CheckSelection() {
    const SRowItem* pRow = SelectedRow();
    // A plain module row does not enable the button, since the handler needs the system tag and
    // channel name that come with a DTM.
    const bool bEnable = !IsReadOnly() && m_bDisplaysEnabled && pRow &&
                         (pRow->nKind == SRowItem::RI_DTM || pRow->nKind == SRowItem::RI_DEVICE_DTM);
    EnableWindow(Item(IDC_BtnChangeUnitSlot), bEnable ? TRUE : FALSE);
}

HRESULT CDeviceListCtrl::OnClickedBtnChangeUnitSlot() {
    CComPtr<IxtFdtActiveXContainer> spActXInfo = DtmPart<IxtFdtActiveXContainer>();
    if (!XT_CHECK(spActXInfo, "spActXInfo")) return E_UNEXPECTED;
    if (!XT_CHECK(m_spParamHandler, "m_spParamHandler")) return E_UNEXPECTED;
    const SRowItem* pRow = SelectedRow();
    // A double click in the list leads here too, also beside the rows, so the selection is tested
    // again. Nothing suitable selected is no error.
    if (!pRow || (pRow->nKind != SRowItem::RI_DTM && pRow->nKind != SRowItem::RI_DEVICE_DTM)) return S_OK;
    // The system tag and the channel name are set before function 3 is opened, so that they are in
    // place when it starts.
    m_spParamHandler->SetParameterValue(CComVariant(PAR_ID_NewDeviceDtmId, VT_UI4), CComVariant(pRow->bsSystemTag));
    m_spParamHandler->SetParameterValue(CComVariant(PAR_ID_SelectedChannel, VT_UI4), CComVariant(pRow->bsChannelName));
    VARIANT_BOOL vbOpened = VARIANT_FALSE;
    spActXInfo->SendOpenActiveX(3, &vbOpened);
    return S_OK;
}

HRESULT CDeviceListCtrl::OnClickedBtnUpdateList() {
    m_rowIds.Clear();
    SendMessageA(Item(IDC_LIST_Devices), LVM_DELETEALLITEMS, 0, 0);
    EnableWindow(Item(IDC_BtnChangeUnitSlot), FALSE);
    // Set here already and not only when the DTM reports the scan, so that the update button is
    // disabled at once and a second click cannot start another scan. DisplayParameterByID resets
    // it when the scan is over.
    m_bScanActive = true;
    EnableControlsDependingOnDtmState();
    return SendDtmMessage(DTM_MSG_SCAN, CComVariant());
}

BOOL CDeviceListCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // As in the configuration dialog, the layout comes first and a message it has processed ends
    // here.
    if (m_layout.ProcessMessage(uMsg, wParam, lParam)) {
        lResult = 0;
        return TRUE;
    }
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        BOOL bHandled = TRUE;
        switch (LOWORD(wParam)) {
            case IDC_BtnUpdateList: OnClickedBtnUpdateList(); break;
            case IDC_BtnChangeUnitSlot: OnClickedBtnChangeUnitSlot(); break;
            case IDC_BtnCancel: OnCancel(BN_CLICKED, IDC_BtnCancel, reinterpret_cast<HWND>(lParam), bHandled); break;
            default: bHandled = FALSE; break;
        }
        if (bHandled) {
            lResult = 0;
            return TRUE;
        }
    }
    if (uMsg == WM_NOTIFY) {
        const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
        if (pHdr && pHdr->idFrom == static_cast<UINT_PTR>(IDC_LIST_Devices)) {
            // The click notification arrives after the list has changed its selection, so
            // CheckSelection sees the new row, or none after a click beside the rows.
            if (pHdr->code == NM_CLICK) {
                CheckSelection();
                lResult = 0;
                return TRUE;
            }
            if (pHdr->code == NM_DBLCLK) {
                OnClickedBtnChangeUnitSlot();
                lResult = 0;
                return TRUE;
            }
        }
    }
    return DeviceListCtrlChain::Composite::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

// ---- the scan pane ----

void CDeviceListCtrl::PrepareScanPane() {
    CComPtr<IUnknown> spHosted;
    CComPtr<DisplayControlInterface> spBar;
    // Without a status bar, or without its display interface, the pane is left out and the control
    // works on without it.
    if (FAILED(GetHostedControl(IDC_XTFDTSTATUSBARCTRL, &spHosted)) || !spHosted ||
        FAILED(spHosted->QueryInterface(DisplayControlInterface::iid, reinterpret_cast<void**>(&spBar))))
        return;
    XT_CHECK(SUCCEEDED(spBar->CreatePane(kScanPane, 7)), "CreatePane(1024, 7)");
    XT_CHECK(SUCCEEDED(spBar->SetPaneLayout(kScanPane, 2, 250, 0)), "SetPaneLayout(1024, 2, 250, 0)");
    // State 0 is the resting state with empty texts. The scanning state starts with English texts,
    // which RelabelScanPane replaces when a translation is found.
    spBar->DefineState(kScanPane, 0, 0, 0, CComBSTR(u""), CComBSTR(u""));
    spBar->DefineState(kScanPane, kScanPaneScanning, 0, 0, CComBSTR(u"scanning"),
                       CComBSTR(u"scan active - please wait"));
}

void CDeviceListCtrl::RelabelScanPane() {
    CComPtr<IxtFdtTranslation> spTranslation;
    if (FAILED(GetTransPtrFunc(IxtFdtTranslation::iid, reinterpret_cast<void**>(&spTranslation))) || !spTranslation)
        return;
    const auto translate = [&](const char16_t* path) {
        CComBSTR bsText;
        VARIANT_BOOL vbTranslated = VARIANT_FALSE;
        spTranslation->TranslateString(CComBSTR(path), &bsText.m_str, &vbTranslated);
        // An untranslated path gives an empty string, so the path itself does not appear on the
        // screen.
        return vbTranslated ? bsText : CComBSTR();
    };
    const CComBSTR bsName = translate(u"localization/ActiveXList/StatusBar/eStatusScan/Name/");
    const CComBSTR bsTooltip = translate(u"localization/ActiveXList/StatusBar/eStatusScan/ToolTip/");
    // Without a translated name the present texts stay. A missing tooltip alone does not stop the
    // change; the state then gets an empty one.
    if (bsName.Length() == 0) return;
    CComPtr<IUnknown> spHosted;
    CComPtr<DisplayControlInterface> spBar;
    if (SUCCEEDED(GetHostedControl(IDC_XTFDTSTATUSBARCTRL, &spHosted)) && spHosted &&
        SUCCEEDED(spHosted->QueryInterface(DisplayControlInterface::iid, reinterpret_cast<void**>(&spBar))))
        spBar->DefineState(kScanPane, kScanPaneScanning, 0, 0, bsName, bsTooltip);
}

}  // namespace xt::busdtm

// Instantiates the function that creates this control for the module, as is done for the
// configuration control.
template HRESULT xt::CreateModuleObject<xt::busdtm::CDeviceListCtrl>(IUnknown*, REFIID, void**);
