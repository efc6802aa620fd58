/*
 * Runs the module's device list: it starts scans on the HART channels and shows the found devices
 * and the child DTMs as rows. ListUpdate collects both from the channels into m_rows, and ShowList
 * writes those rows into the list control. A scan's start and end come back as parameter notices
 * in DisplayParameterByID, which refreshes the list, the status pane and the controls. Set Address
 * stores the chosen row's address, channel and DTM in parameters and only then asks the DTM to
 * open an address dialog. Init has to build the columns and combos before the first ListUpdate.
 */
#include "ui/devicelistctrl.h"

#include <cstdlib>

#include "dtmobjectbase_parameters.h"
#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/controls.h"
#include "ui/userinterfacefunction.h"
#include "ui/userinterfaceschemas.h"
#include "xtfdt_activexcontainer.h"
#include "platform/channel_collection.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_module.h"

// Instantiates the module's creation function for this class here, where the class is complete, so
// that other translation units can link to it.
template HRESULT xt::CreateModuleObject<xt::slotdtm::CDeviceListCtrl>(IUnknown*, REFIID, void**);

namespace xt::slotdtm {

namespace {
using C = CDeviceListCtrl;
constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// There is no CBS_SORT here, and there must not be: the scan handler uses a combo's index directly
// as the channel's position or as the poll address.
constexpr DWORD kCombo = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// Positions are in dialog units on a face of 436 by 205. The status bar ends at 190 + 15 = 205,
// the bottom edge; the list ends at 7 + 422 = 429 and Close at 376 + 53 = 429, which leaves the
// left margin of 7 on the right too. Set Address starts disabled because no row is selected yet.
constexpr xt::ui::DialogItem kItems[] = {
    {C::kHeader, "{793DE791-E17D-47C1-8D08-88CA6F8E168D}", "", kShown, 0, 0, 0, 436, 33},
    {C::kList, "SysListView32", "",
     kShown | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOLABELWRAP,
     WS_EX_CLIENTEDGE, 7, 38, 422, 110},
    {C::kUpdate, "Button", "Update List", kButton, 0, 7, 153, 60, 14},
    {C::kStop, "Button", "Stop Scan", kButton, 0, 72, 153, 60, 14},
    {C::kChannelLabel, "Static", "Scan this channel:", kShown, 0, 140, 156, 70, 8},
    {C::kChannelCombo, "ComboBox", "", kCombo, 0, 212, 153, 90, 100},
    {C::kHighestLabel, "Static", "Highest scan address:", kShown, 0, 140, 172, 70, 8},
    {C::kHighestCombo, "ComboBox", "", kCombo, 0, 212, 169, 40, 100},
    {C::kSetAddress, "Button", "Set Address ...", kButton | WS_DISABLED, 0, 316, 153, 56, 14},
    {C::kClose, "Button", "Close", kButton, 0, 376, 153, 53, 14},
    {C::kStatusBar, "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}", "", kShown, 0, 0, 190, 436, 15},
};

struct Column {
    int nResId;
    const char16_t* szName;
    const char* szDefault;
    int nWidth;
};
// A column's place in this table is its sub-item number in the list. ShowList puts the state image
// into 1 and the texts from 2 on, and the address change reads the address from 0 and the channel
// from 2, so reordering rows here means changing those places as well.
constexpr Column kColumns[C::kColumnCount] = {
    {210, u"IDS_ColName_PollAddress", "Address", 55},   {217, u"IDS_ColName_State", "State", 42},
    {218, u"IDS_ColName_Channel", "Channel", 60},       {216, u"IDS_ColName_InUse", "in use", 47},
    {219, u"IDS_ColName_HartTag", "Hart Tag", 69},      {220, u"IDS_ColName_DtmTag", "Dtm Tag", 69},
    {215, u"IDS_ColName_Manufacturer", "Manufacturer", 75}, {214, u"IDS_ColName_DeviceType", "Dev Type", 60},
    {213, u"IDS_ColName_DeviceID", "Dev ID", 57},       {212, u"IDS_ColName_HardwareRevision", "HW Rev", 54},
    {211, u"IDS_ColName_SoftwareRevision", "SW Rev", 53},
};

using namespace xt::deliverable_ui;
// The header widens, the status bar widens and moves down, the list widens and grows, the scan
// controls move down, Set Address and Close move right and down.
constexpr SResizeRule kResizeRules[] = {
    {C::kHeader, kSizeX},        {C::kStatusBar, kSizeX | kMoveY},     {C::kList, kSizeX | kSizeY},
    {C::kUpdate, kMoveY},        {C::kStop, kMoveY},                   {C::kChannelLabel, kMoveY},
    {C::kChannelCombo, kMoveY},  {C::kHighestLabel, kMoveY},           {C::kHighestCombo, kMoveY},
    {C::kSetAddress, kMoveX | kMoveY}, {C::kClose, kMoveX | kMoveY},
};

// A null BSTR gives an empty string, since SysStringLen answers 0 for it. The length comes from
// the BSTR, not from a search for a terminator.
std::string Ansi(BSTR bs) { return xt::Utf16ToAnsi(std::u16string_view(bs ? bs : u"", SysStringLen(bs))); }

CComVariant UI4(DWORD dw) { return CComVariant(dw, VT_UI4); }
}  // namespace

const xt::ui::DialogTemplate kDeviceListDialog{DS_CONTROL | WS_CHILD | WS_CLIPCHILDREN, 0, 436, 205, "MS Sans Serif",
                                               8, "", kItems};

CActXParInfo* CDeviceListCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    // The three scan and child notices carry control 0 because no single control shows them;
    // DisplayParameterByID handles them itself. The two name parameters belong to the header. The
    // empty entry closes the map.
    static CActXParInfo s_map[] = {CActXParInfo(PAR_ID_LastScanTime, "Last Scan Timestamp", 0, "%u"),
                                   CActXParInfo(PAR_ID_ScanActive, "Scan Active", 0, "%u"),
                                   CActXParInfo(PAR_ID_ChildDtmChanged, "Child DTM added or removed", 0, "%u"),
                                   CActXParInfo(PAR_ID_Device, "Device", kHeader, "%s"),
                                   CActXParInfo(PAR_ID_DeviceType, "DeviceType", kHeader, "%s"), CActXParInfo()};
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const char* const* CDeviceListCtrl::XMLSchemaList() { return UserInterfaceSchemas(); }

const xt::ui::DialogTemplate* CDeviceListCtrl::GetDialogTemplate() { return &kDeviceListDialog; }

const xt::actx::ControlTableEntry* CDeviceListCtrl::GetControlTable() {
    static const xt::actx::ControlTableEntry kTable[] = {
        {kHeader, "IDC_XTFDTPARAMIDENTCTRL"},         {kUpdate, "IDC_BtnUpdate"},
        {kStop, "IDC_BtnStopUpdate"},                 {kChannelLabel, "IDC_STATIC_ScanThisChannel"},
        {kHighestLabel, "IDC_STATIC_ScanMaxHartAddr"}, {kChannelCombo, "IDC_ComboScanChannel"},
        {kHighestCombo, "IDC_ComboMaxHartAddr"},      {kSetAddress, "IDC_BtnChangeAddress"},
        {kClose, "IDC_BtnCancel"},                    {0, nullptr}};
    return kTable;
}

const int* CDeviceListCtrl::StatusBarIds() {
    static const int kIds[] = {kStatusBar, 0};
    return kIds;
}

// ---- the DTM's calls ----

HRESULT CDeviceListCtrl::Init(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = DeviceListChain::Init(bsInvokeId, bsFunctionCall, pDtm, pvbResult);
        if (!XT_CHECK(SUCCEEDED(hRes), "TDtmActiveXControlImpl::Init(bsInvokeId, bsFunctionCall, pDtm, pvbResult)"))
            return hRes;
        // The base class can succeed as a call and still report a refusal in pvbResult; both have
        // to be good before the dialog is set up.
        if (!pvbResult || *pvbResult == VARIANT_FALSE) return E_FAIL;
        // While this list is open its function is disabled at the DTM, so a second one is not
        // offered. PrepareToRelease enables it again, and has to, or the list could not be opened
        // another time.
        SetFunctionEnabled(m_spUnkBusiness, kFunctionId, false);
        if (m_hWnd) m_layout.Init(m_hWnd, kResizeRules);
        SetStatusPanes();
        HWND hList = DialogItem(kList);
        // Bitmap 221 is 128 pixels wide and is cut into cells of 32, which gives images 0 to 3,
        // the numbers a row's m_nState selects. The handle is kept, so a repeated Init does not
        // load a second list.
        if (!m_hImages) m_hImages = ImageList_LoadImageA(xt::ThisModule(), MAKEINTRESOURCEA(221), 32, 0,
                                                          CLR_NONE, IMAGE_BITMAP, 0);
        if (hList && m_hImages) SendMessageA(hList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hImages));
        // LVS_EX_SUBITEMIMAGES is what lets the State column, a sub-item, show an image at all.
        // Without it ShowList's image for sub-item 1 would not be drawn.
        if (hList)
            SendMessageA(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                         LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
        FillScanCombos();
        EnableControlsDependingOnDTMState();
        SetupColumns();
        // Only this first filling makes the channels refresh their child lists; later updates pass
        // FALSE and take the children as the channels hold them. The columns have to exist by now,
        // because the cells are written into them.
        ListUpdate(TRUE);
        return S_OK;
    });
}

HRESULT CDeviceListCtrl::PrepareToRelease(VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        if (!XT_CHECK(0 != pvbRes, "0 != pvbRes")) return E_INVALIDARG;
        // A second reference is taken before the base class runs, since the function has to be
        // enabled at the DTM after m_spUnkBusiness may already be empty.
        CComPtr<IUnknown> spDtm = m_spUnkBusiness;  // the release lets it go
        const HRESULT hRes = DeviceListChain::PrepareToRelease(pvbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), "TDtmActiveXControlImpl::PrepareToRelease(pvbRes)")) return hRes;
        if (*pvbRes == VARIANT_FALSE) return S_FALSE;  // the user keeps it open: still the only one
        SetFunctionEnabled(spDtm, kFunctionId, true);
        // The image list is taken out of the control before it is destroyed; otherwise the control
        // would destroy the same handle again with its window. The exchange leaves m_hImages null,
        // so a second call finds nothing to free.
        if (m_hImages) {
            // The list lets go of the image list with its window; this one is the dialog's.
            if (HWND hList = DialogItem(kList)) SendMessageA(hList, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
            ImageList_Destroy(std::exchange(m_hImages, nullptr));
        }
        return S_OK;
    });
}

HRESULT CDeviceListCtrl::SetDTMState(EDtmState eState) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = DeviceListChain::SetDTMState(eState);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::SetDTMState(State)")) return hRes;
        // The new state is not passed on: the enabling asks the DTM for its state itself, so it
        // has to run after the base class has taken the change.
        EnableControlsDependingOnDTMState();
        return S_OK;
    });
}

HRESULT CDeviceListCtrl::ActiveXMessage(VARIANT vMessage, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwId = 0;
        if (SUCCEEDED(xt::actx::ToUI4(vMessage, &dwId)) && dwId == XTFDT_MSG_SET_LANGUAGE) {
            CComVariant vLanguage;
            // The language is stored before any text is fetched again. A value that does not
            // convert to a number leaves the old language in force, and the texts are still
            // rebuilt.
            if (SUCCEEDED(VariantChangeType(&vLanguage, &vData, 0, VT_I4))) m_lLanguageId = vLanguage.lVal;
            if (m_hWnd) {
                SetStatusPanes();
                // The combos are rebuilt for the translated "all" entry, but the user's channel
                // and highest address stay chosen. The list is refilled too, since its in-use
                // cells hold translated words.
                FillScanCombos(true);
                TranslateColumns();
                ListUpdate(FALSE);
                EnableControlsDependingOnDTMState();
            }
        }
        return DeviceListChain::ActiveXMessage(vMessage, vData);
    });
}

HRESULT CDeviceListCtrl::DisplayParameterByID(DWORD dwParId, VARIANT vValue) {
    switch (dwParId) {
        case PAR_ID_LastScanTime:
        case PAR_ID_ChildDtmChanged:
            ListUpdate(FALSE);
            EnableControlsDependingOnDTMState();
            return S_OK;
        case PAR_ID_ScanActive:
            // Only a VT_BOOL that is true means a scan has begun; a value of another type is
            // treated as an end and leads to a fresh look at the channels.
            if (vValue.vt == VT_BOOL && vValue.boolVal != VARIANT_FALSE) {
                m_bScanRunning = true;
                EnableDialogItem(m_hWnd, kSetAddress, false);
                EnableDialogItem(m_hWnd, kUpdate, false);
            } else {
                ListUpdate(FALSE);
                // The channel whose scan ended says so before it lets those who wait for the end
                // go, and it waits for this call: whether scans still run is asked once the call
                // has returned.
                if (m_hWnd && PostMessageA(m_hWnd, kMsgScanEnded, 0, 0)) return S_OK;
                // Reached only when there is no window or the message could not be posted; the
                // question is then asked at once instead of after the return.
                IsScanRunning();
            }
            // The pane shows one of the two states SetStatusPanes defined: kScanning with its
            // text, or 0, which is blank.
            SetInstanceDataSetOnStatusBar(kScanPane, m_bScanRunning ? kScanning : 0);
            EnableControlsDependingOnDTMState();
            return S_OK;
        default: return DeviceListChain::DisplayParameterByID(dwParId, vValue);
    }
}

// ---- the dialog ----

BOOL CDeviceListCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    BOOL bHandled = TRUE;
    // The resizing code sees each message first, and one it handles goes no further, neither to
    // the cases below nor to the base class.
    if (m_layout.ProcessMessage(uMsg, wParam, lParam)) {
        lResult = 0;
        return TRUE;
    }
    // Posted by DisplayParameterByID. By the time it is read here the notifying call has normally
    // returned, so the answers of the channels can be relied on to decide whether the scan
    // controls come back.
    if (uMsg == kMsgScanEnded) {
        IsScanRunning();
        SetInstanceDataSetOnStatusBar(kScanPane, m_bScanRunning ? kScanning : 0);
        EnableControlsDependingOnDTMState();
        lResult = 0;
        return TRUE;
    }
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        const WORD wId = LOWORD(wParam);
        HWND hWndCtl = reinterpret_cast<HWND>(lParam);
        switch (wId) {
            case kUpdate: lResult = OnClickedBtnUpdate(BN_CLICKED, wId, hWndCtl, bHandled); return TRUE;
            case kStop: lResult = OnClickedBtnStopUpdate(BN_CLICKED, wId, hWndCtl, bHandled); return TRUE;
            case kSetAddress: lResult = OnClickedBtnChangeAddress(BN_CLICKED, wId, hWndCtl, bHandled); return TRUE;
            case kClose: lResult = OnClickedBtnClose(BN_CLICKED, wId, hWndCtl, bHandled); return TRUE;
            // BN_CLICKED is 0, a code other controls may also send, so an unlisted control falls
            // through to the base class rather than being taken as handled.
            default: break;
        }
    }
    if (uMsg == WM_NOTIFY && lParam) {
        auto* pnmh = reinterpret_cast<LPNMHDR>(lParam);
        if (pnmh->idFrom == static_cast<UINT_PTR>(kList) && pnmh->code == NM_CLICK) {
            lResult = OnClickDeviceList(kList, pnmh, bHandled);
            return TRUE;
        }
        if (pnmh->idFrom == static_cast<UINT_PTR>(kList) && pnmh->code == NM_DBLCLK) {
            lResult = OnClickedBtnChangeAddress(0, kList, pnmh->hwndFrom, bHandled);
            return TRUE;
        }
    }
    return DeviceListChain::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

LRESULT CDeviceListCtrl::OnClickedBtnUpdate(WORD, WORD, HWND, BOOL&) {
    ClearList();
    m_bScanRunning = true;
    EnableControlsDependingOnDTMState();
    if (HWND hStop = DialogItem(kStop)) SetFocus(hStop);
    // This vector holds the references for the whole handler; scanned below has plain pointers
    // into it and must not outlive it.
    const std::vector<CComPtr<IHartCommChannel>> channels = Channels();
    if (!XT_CHECK(!channels.empty(), "spChannelColl")) return 0;
    const LRESULT lSelection = SendDlgItemMessageA(m_hWnd, kChannelCombo, CB_GETCURSEL, 0, 0);
    std::vector<IHartCommChannel*> scanned;
    // Entry 0 is "all", and CB_ERR (-1) is treated the same way. Other entries are shifted by one:
    // selection 2 scans channels[1]. This works because FillScanCombos adds the names in the order
    // Channels returns them.
    if (lSelection <= 0) {
        for (const auto& spChannel : channels) scanned.push_back(spChannel);
    } else if (static_cast<std::size_t>(lSelection) <= channels.size()) {
        scanned.push_back(channels[static_cast<std::size_t>(lSelection) - 1]);
    }
    if (!scanned.empty()) {
        CComPtr<IHartGateway> spGateway;
        if (m_spUnkBusiness)
            m_spUnkBusiness->QueryInterface(IHartGateway::iid, reinterpret_cast<void**>(&spGateway));
        // The gateway learns how many channels take part before the first one starts, so that
        // progress reported by a quick channel meets a count already set.
        if (spGateway) spGateway->UpdateProgressForScan(255, TRUE, static_cast<LONG>(scanned.size()));
    }
    const LRESULT lHighest = SendDlgItemMessageA(m_hWnd, kHighestCombo, CB_GETCURSEL, 0, 0);
    // The combo lists 0 to 63 in order, so its index is the poll address: index 15 scans up to
    // address 15. No selection (-1) becomes 0.
    const BYTE byHighest = static_cast<BYTE>(lHighest < 0 ? 0 : (lHighest > 63 ? 63 : lHighest));
    for (IHartCommChannel* pChannel : scanned) pChannel->StartScan(byHighest);
    m_bScanStarted = true;
    // The channels scan now: the enabling follows them (before the start they all answered
    // finished, which would have given Update List back at once).
    if (!scanned.empty()) {
        m_bScanRunning = true;
        EnableControlsDependingOnDTMState();
    }
    return 0;
}

LRESULT CDeviceListCtrl::OnClickedBtnStopUpdate(WORD, WORD, HWND, BOOL&) {
    if (m_bScanRunning) StopAllScans();
    return 0;
}

LRESULT CDeviceListCtrl::OnClickedBtnClose(WORD, WORD, HWND, BOOL&) {
    // m_bScanStarted is set once this dialog has started a scan and is not cleared in these
    // handlers, so closing stops the channels even if the scan has ended meanwhile. A list that
    // started none leaves running scans alone.
    if (m_bScanStarted) StopAllScans();
    SendClose();
    return 0;
}

LRESULT CDeviceListCtrl::OnClickDeviceList(int, LPNMHDR, BOOL&) {
    // Disabled first, so that every early return, such as a click beside the rows, leaves the
    // button off.
    EnableDialogItem(m_hWnd, kSetAddress, false);
    HWND hList = DialogItem(kList);
    if (!hList) return 0;
    const int nItem = static_cast<int>(SendMessageA(hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    const SRowItem* pRow = nItem < 0 ? nullptr : m_rows.Row(nItem);
    if (!pRow) return 0;
    // An address can be set only for a row not in use, whose type lies in the range from RI_DTM to
    // RI_DEVICE_DTM, and only while the user is no observer and the displays are enabled.
    EnableDialogItem(m_hWnd, kSetAddress, !pRow->m_bInUse && !m_bObserver && pRow->m_eType >= RI_DTM &&
                                pRow->m_eType <= RI_DEVICE_DTM && m_bDisplaysEnabled);
    return 0;
}

LRESULT CDeviceListCtrl::OnClickedBtnChangeAddress(WORD, WORD, HWND, BOOL&) {
    CComPtr<IxtFdtActiveXContainer> spActXInfo;
    if (m_spUnkBusiness)
        m_spUnkBusiness->QueryInterface(IxtFdtActiveXContainer::iid, reinterpret_cast<void**>(&spActXInfo));
    if (!XT_CHECK(spActXInfo, "spActXInfo")) return E_UNEXPECTED;
    if (!XT_CHECK(m_spParamHandler, "m_spParamHandler")) return E_UNEXPECTED;
    HWND hList = DialogItem(kList);
    const int nItem =
        hList ? static_cast<int>(SendMessageA(hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) : -1;
    const SRowItem* pRow = nItem < 0 ? nullptr : m_rows.Row(nItem);
    if (!pRow) return S_OK;
    // Address and channel are read back from the cells. The sub-item numbers stay the same when
    // the user drags columns into another order. An empty cell leaves its parameter as it was.
    const std::string address = ItemText(nItem, 0);
    if (!address.empty())
        m_spParamHandler->SetParameterValue(UI4(PAR_ID_SelectedDevice),
                                            CComVariant(static_cast<BYTE>(std::atoi(address.c_str()))));
    const std::string channel = ItemText(nItem, 2);
    if (!channel.empty())
        m_spParamHandler->SetParameterValue(UI4(PAR_ID_SelectedChannel),
                                            CComVariant(xt::AnsiToUtf16(channel).c_str()));
    // A bare device gets its address changed by itself. A row with a DTM also hands over the DTM's
    // system tag; device and DTM are set together only when the row has both and the DTM is
    // online. A DTM without a device, or any DTM while offline, has only its own address set.
    LONG lFunction = kChangeSlaveAddress;
    if (pRow->m_eType != RI_DEVICE) {
        m_spParamHandler->SetParameterValue(UI4(PAR_ID_NewDeviceDtmId),
                                            CComVariant(xt::AnsiToUtf16(pRow->m_strSystemTag).c_str()));
        lFunction = pRow->m_eType == RI_DEVICE_DTM && m_dwDTMState == dsONLINE ? kSetDevAndDtmAddress
                                                                              : kSetDeviceDtmAddress;
    }
    VARIANT_BOOL vbOpened = VARIANT_FALSE;
    // The dialog opens last because it takes its input from the parameters written above; the
    // address dialogs look up their channel through parameter 1029.
    spActXInfo->SendOpenActiveX(lFunction, &vbOpened);
    return S_OK;
}

// ---- the list ----

std::vector<CComPtr<IHartCommChannel>> CDeviceListCtrl::Channels() {
    std::vector<CComPtr<IHartCommChannel>> channels;
    CComPtr<IDtmChannel> spDtmChannel;
    if (m_spUnkBusiness) m_spUnkBusiness->QueryInterface(IDtmChannel::iid, reinterpret_cast<void**>(&spDtmChannel));
    if (!XT_CHECK(spDtmChannel, "spDtmChannel")) return channels;
    CComPtr<IUnknown> spUnkColl;
    CComPtr<IChannelCollection> spChannelColl;
    if (SUCCEEDED(spDtmChannel->GetChannels(&spUnkColl)) && spUnkColl)
        spUnkColl->QueryInterface(IChannelCollection::iid, reinterpret_cast<void**>(&spChannelColl));
    if (!spChannelColl) return channels;
    LONG lCount = 0;
    spChannelColl->get_Count(&lCount);
    // The index starts at 1. An item that fails or is no HART channel is left out, so positions in
    // the result can differ from those in the collection; callers count only in the result. If the
    // count cannot be read, it stays 0 and the result is empty.
    for (LONG i = 1; i <= lCount; ++i) {
        CComVariant vIndex(i);
        CComPtr<IUnknown> spItem;
        CComPtr<IHartCommChannel> spChannel;
        if (SUCCEEDED(spChannelColl->Item(&vIndex, &spItem)) && spItem &&
            SUCCEEDED(spItem->QueryInterface(IHartCommChannel::iid, reinterpret_cast<void**>(&spChannel))))
            channels.push_back(spChannel);
    }
    return channels;
}

void CDeviceListCtrl::FillScanCombos(bool bKeepSelection) {
    HWND hChannels = DialogItem(kChannelCombo);
    HWND hHighest = DialogItem(kHighestCombo);
    if (!hChannels || !hHighest) return;
    // The selections have to be read before CB_RESETCONTENT, which drops them together with the
    // entries.
    const LRESULT lChannel = bKeepSelection ? SendMessageA(hChannels, CB_GETCURSEL, 0, 0) : 0;
    const LRESULT lHighest = bKeepSelection ? SendMessageA(hHighest, CB_GETCURSEL, 0, 0) : 0;
    SendMessageA(hChannels, CB_RESETCONTENT, 0, 0);
    SendMessageA(hHighest, CB_RESETCONTENT, 0, 0);
    const std::string all = Localized(225, u"IDS_ScanAllChannels", "all");
    SendMessageA(hChannels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(all.c_str()));
    for (const auto& spChannel : Channels()) {
        CComBSTR bsName;
        spChannel->GetChannelName(&bsName);
        const std::string name = Ansi(bsName);
        SendMessageA(hChannels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    for (int i = 0; i <= 63; ++i) {
        const std::string text = std::to_string(i);
        SendMessageA(hHighest, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // CB_GETCURSEL gives -1 when nothing was chosen; it becomes entry 0, "all" or address 0. A
    // fresh filling starts with those two as well.
    SendMessageA(hChannels, CB_SETCURSEL, static_cast<WPARAM>(lChannel < 0 ? 0 : lChannel), 0);
    SendMessageA(hHighest, CB_SETCURSEL, static_cast<WPARAM>(lHighest < 0 ? 0 : lHighest), 0);
}

void CDeviceListCtrl::ListUpdate(BOOL bRefreshChildList) {
    m_rows.Clear();
    for (const auto& spChannel : Channels()) {
        // The device rows of a channel go in before its DTM rows, because the latter are merged
        // into what m_rows already holds.
        AddDeviceRows(spChannel, bRefreshChildList);
        AddDtmRows(spChannel);
    }
    ShowList();
}

void CDeviceListCtrl::AddDeviceRows(IHartCommChannel* pChannel, BOOL bRefreshChildList) {
    if (bRefreshChildList) pChannel->UpdateChildList();
    CComBSTR bsChannel;
    LONG lCount = 0;
    if (!XT_CHECK(SUCCEEDED(pChannel->GetChannelName(&bsChannel)) && SUCCEEDED(pChannel->GetNumberOfDevices(&lCount)),
                  "(((HRESULT)(hRes)) >= 0)"))
        return;
    for (LONG i = 0; i < lCount; ++i) {
        SRowItem row;
        BYTE byDeviceType = 0;
        LONG lInUse = 0;
        CComBSTR bsTag, bsManufacturer, bsDeviceType;
        // Devices count from 0, unlike the channel collection. One whose data cannot be read is
        // left out, and the rest of the channel is still listed.
        if (FAILED(pChannel->GetDeviceInfo(i, &row.m_byPollAddress, &lInUse, &bsTag, &bsManufacturer, &bsDeviceType,
                                           &byDeviceType, &row.m_lDeviceId, &row.m_byHardwareRevision,
                                           &row.m_bySoftwareRevision)))
            continue;
        row.m_strChannel = Ansi(bsChannel);
        row.m_bInUse = lInUse != 0;
        row.m_strHartTag = Ansi(bsTag);
        row.m_strManufacturer = Ansi(bsManufacturer);
        row.m_strDeviceType = Ansi(bsDeviceType);
        m_rows.AddDevice(std::move(row));
    }
}

void CDeviceListCtrl::AddDtmRows(IHartCommChannel* pChannel) {
    CComBSTR bsChannel;
    ULONG ulCount = 0;
    if (!XT_CHECK(SUCCEEDED(pChannel->GetChannelName(&bsChannel)) && SUCCEEDED(pChannel->GetChildDtmCount(&ulCount)),
                  "(((HRESULT)(hRes)) >= 0)"))
        return;
    for (ULONG i = 0; i < ulCount; ++i) {
        CComBSTR bsSystemTag, bsDtmTag;
        // Starts as the mark for no address, so that a DTM whose call leaves the value untouched
        // is not shown at address 0.
        BYTE byAddress = kNoPollAddress;
        if (FAILED(pChannel->GetChildDtmInfoByIndex(i, &bsSystemTag, &bsDtmTag, &byAddress))) continue;
        SRowItem row;
        row.m_strChannel = Ansi(bsChannel);
        row.m_strDtmTag = Ansi(bsDtmTag);
        row.m_strSystemTag = Ansi(bsSystemTag);
        row.m_byPollAddress = byAddress;
        m_rows.MergeItem(std::move(row));
    }
}

void CDeviceListCtrl::ClearList() {
    if (HWND hList = DialogItem(kList)) SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    // Removing the items also removes the selection, so Set Address has no row to work on until
    // the user clicks one again.
    EnableDialogItem(m_hWnd, kSetAddress, false);
}

void CDeviceListCtrl::ShowList() {
    ClearList();
    HWND hList = DialogItem(kList);
    if (!hList) return;
    const std::string inUse = Localized(222, u"IDS_Entry_InUse", "yes");
    const std::string notInUse = Localized(223, u"IDS_Entry_NotInUse", "no");
    for (const auto& [id, row] : m_rows.Rows()) {
        std::string text = PollAddressText(row.m_byPollAddress);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // The current count as index appends the row at the end, which keeps the list in the order
        // of m_rows. The click handlers ask m_rows.Row with a list index and depend on that order.
        item.iItem = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = text.data();
        item.lParam = id;
        const int nItem = static_cast<int>(SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        if (nItem < 0) continue;
        // The State cell gets an image and no text, through a separate call, because an insertion
        // fills only the item itself and not its sub-items.
        LVITEMA state{};
        state.mask = LVIF_IMAGE;
        state.iItem = nItem;
        state.iSubItem = 1;
        state.iImage = row.m_nState;
        SendMessageA(hList, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&state));
        const std::string texts[] = {row.m_strChannel,      row.m_bInUse ? inUse : notInUse,
                                     row.m_strHartTag,      row.m_strDtmTag,
                                     row.m_strManufacturer, row.m_strDeviceType,
                                     DeviceIdText(row.m_lDeviceId), RevisionText(row.m_byHardwareRevision),
                                     RevisionText(row.m_bySoftwareRevision)};
        // The nine texts belong to sub-items 2 to 10, hence the offset: sub-item 2 takes texts[0],
        // the channel, and sub-item 10 takes texts[8], the software revision. The order of texts
        // has to follow kColumns.
        for (int nSub = 2; nSub < kColumnCount; ++nSub) {
            std::string sub = texts[nSub - 2];
            LVITEMA cell{};
            cell.iSubItem = nSub;
            cell.pszText = sub.data();
            SendMessageA(hList, LVM_SETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&cell));
        }
    }
}

HRESULT CDeviceListCtrl::SetupColumns() {
    HWND hList = DialogItem(kList);
    if (!hList) return E_FAIL;
    SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < kColumnCount; ++i) {
        std::string caption = Localized(kColumns[i].nResId, kColumns[i].szName, kColumns[i].szDefault);
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = kColumns[i].nWidth;
        column.pszText = caption.data();
        column.iSubItem = i;
        SendMessageA(hList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    return S_OK;
}

void CDeviceListCtrl::TranslateColumns() {
    HWND hList = DialogItem(kList);
    if (!hList) return;
    for (int i = 0; i < kColumnCount; ++i) {
        std::string caption = Localized(kColumns[i].nResId, kColumns[i].szName, kColumns[i].szDefault);
        LVCOLUMNA column{};
        // Only the text is marked as valid, so the widths and the column order the user has set
        // survive a change of language.
        column.mask = LVCF_TEXT;
        column.pszText = caption.data();
        SendMessageA(hList, LVM_SETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
}

void CDeviceListCtrl::EnableControlsDependingOnDTMState() {
    // Keeps the switching off and on of one pass together when several threads ask for it. The
    // mutex is recursive, so a nested call on the same thread does not block itself.
    std::lock_guard<std::recursive_mutex> hold(m_enableLock);
    if (!m_spUnkBusiness) return;
    // Everything goes off first, and the conditions below turn on what fits: Update List and both
    // combos when idle, Stop Scan during a scan. Set Address is not turned on again here; that
    // takes a click on a row.
    for (int nId : {kSetAddress, kUpdate, kStop, kChannelCombo, kHighestCombo}) EnableDialogItem(m_hWnd, nId, false);
    CComPtr<IxtFdtBaseDTM> spBaseDtm;
    m_spUnkBusiness->QueryInterface(IxtFdtBaseDTM::iid, reinterpret_cast<void**>(&spBaseDtm));
    EDtmState eState = dsNOTHING;
    if (spBaseDtm) spBaseDtm->GetDTMState(&eState);
    if (eState != dsONLINE || m_bObserver || !m_bDisplaysEnabled) return;
    if (!IsScanRunning()) {
        for (int nId : {kUpdate, kChannelCombo, kHighestCombo}) EnableDialogItem(m_hWnd, nId, true);
    } else {
        EnableDialogItem(m_hWnd, kStop, true);
    }
}

bool CDeviceListCtrl::IsScanRunning() {
    const std::vector<CComPtr<IHartCommChannel>> channels = Channels();
    if (channels.empty()) return false;
    for (const auto& spChannel : channels) {
        LONG lFinished = 1, lDevices = 0;
        // A channel counts as running only if it answers and says it is not finished; a failed
        // call counts as finished. One running channel settles the question and leaves
        // m_bScanRunning as it is. This method clears the flag but never sets it, which is left to
        // those who start a scan or hear of one.
        if (SUCCEEDED(spChannel->IsScanFinished(&lFinished, &lDevices)) && !lFinished) return true;
    }
    m_bScanRunning = false;
    return false;
}

void CDeviceListCtrl::StopAllScans() {
    // Every channel is told to stop, whichever one the combo names, because the choice may have
    // changed since the scan began.
    for (const auto& spChannel : Channels()) spChannel->StopScan();
}

void CDeviceListCtrl::SetStatusPanes() {
    CComPtr<IUnknown> spHosted;
    CComPtr<DisplayControlInterface> spBar;
    if (FAILED(GetHostedControl(kStatusBar, &spHosted)) || !spHosted ||
        FAILED(spHosted->QueryInterface(DisplayControlInterface::iid, reinterpret_cast<void**>(&spBar))))
        return;
    // A translated name replaces both default texts.
    std::string name = "scanning";
    std::string tip = "scan active - please wait";
    CComPtr<IxtFdtTranslation> spTranslation;
    GetTransPtrFunc(IxtFdtTranslation::iid, reinterpret_cast<void**>(&spTranslation));
    if (spTranslation) {
        CComBSTR bsName, bsTip;
        VARIANT_BOOL vbName = VARIANT_FALSE, vbTip = VARIANT_FALSE;
        spTranslation->TranslateString(CComBSTR(u"localization/ActiveXList/StatusBar/eStatusScan/Name/"), &bsName,
                                       &vbName);
        spTranslation->TranslateString(CComBSTR(u"localization/ActiveXList/StatusBar/eStatusScan/ToolTip/"), &bsTip,
                                       &vbTip);
        // Name and tip change together: if the name is translated but the tip is not, the tip is
        // left empty instead of showing the default text beside a translated name.
        if (vbName != VARIANT_FALSE && bsName.Length() > 0) {
            name = Ansi(bsName);
            tip = vbTip != VARIANT_FALSE ? Ansi(bsTip) : std::string();
        }
    }
    // The pane is created before its layout and states are set, as these refer to it by its
    // number.
    spBar->CreatePane(kScanPane, 7);
    spBar->SetPaneLayout(kScanPane, 2, 250, 0);
    spBar->DefineState(kScanPane, 0, 0, 0, CComBSTR(u""), CComBSTR(u""));
    spBar->DefineState(kScanPane, kScanning, 0, 0, CComBSTR(xt::AnsiToUtf16(name).c_str()),
                       CComBSTR(xt::AnsiToUtf16(tip).c_str()));
}

std::string CDeviceListCtrl::Localized(int nResId, const char16_t* szIdString, const char* szDefault) {
    CComBSTR bsText;
    // A lookup that succeeds with an empty text counts as missing, so a caption or cell falls back
    // to its built-in words instead of going blank.
    if (SUCCEEDED(GetLocalizedString(nResId, szIdString, &bsText)) && bsText.Length() > 0) return Ansi(bsText);
    return szDefault;
}

std::string CDeviceListCtrl::ItemText(int nItem, int nSubItem) {
    HWND hList = DialogItem(kList);
    if (!hList) return {};
    char buffer[256] = {};
    LVITEMA item{};
    item.iSubItem = nSubItem;
    item.pszText = buffer;
    // The control writes at most 255 characters and a terminator, so longer cell text comes back
    // cut. The buffer starts zeroed and gives an empty string if nothing is written.
    item.cchTextMax = sizeof(buffer);
    SendMessageA(hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

}  // namespace xt::slotdtm
