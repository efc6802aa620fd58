// The module DTM's function 2, "Device List": the field devices its HART channels found and the
// device DTMs placed below those channels in one list, a device and its DTM in one row when they
// share channel and poll address. From it the user starts and stops scans (every channel or one,
// up to a chosen highest poll address) and opens the address user interface a row needs. While it
// is open the DTM lists function 2 disabled, so the frame opens no second one.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "dialogresizelayout.h"
#include "platform/dialog.h"
#include "slotdtm_ids.h"
#include "slotdtm_interfaces.h"
#include "ui/devicelistrows.h"
#include "ui/nospecialinterface.h"
#include "ui/slotdtm_dialogs.h"
#include "xtfdt_idtmactiveximplex.h"

namespace xt::slotdtm {

class CDeviceListCtrl;
using DeviceListChain = CxtFDT_IDtmActiveXImplEx<CDeviceListCtrl, &CLSID_DeviceListCtrl>;

class CDeviceListCtrl
    : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                          xt::Chain<DeviceListChain>> {
public:
    // Dialog 209 and its items.
    static constexpr UINT kDialogId = 209;
    static constexpr int kHeader = 202;
    static constexpr int kList = 203;
    static constexpr int kUpdate = 204;
    static constexpr int kStop = 205;
    static constexpr int kChannelLabel = 6001;
    static constexpr int kChannelCombo = 6002;
    static constexpr int kHighestLabel = 6003;
    static constexpr int kHighestCombo = 6004;
    static constexpr int kSetAddress = 206;
    static constexpr int kClose = 207;
    static constexpr int kStatusBar = 208;
    // The status pane of the scan and its value while a scan runs.
    static constexpr LONG kScanPane = 1024;
    static constexpr LONG kScanning = 12345;
    // The function this user interface is, and those it opens for a row.
    // Posted to itself when a channel's scan ended: the enabling follows once that channel is free.
    static constexpr UINT kMsgScanEnded = WM_APP + 1;
    static constexpr LONG kFunctionId = 2;
    static constexpr LONG kSetDevAndDtmAddress = 3;
    static constexpr LONG kSetDeviceDtmAddress = 4;
    static constexpr LONG kChangeSlaveAddress = 5;
    static constexpr int kColumnCount = 11;

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList();
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds();
    // The controls whose texts and tooltips the translation document gives.
    static const xt::actx::ControlTableEntry* GetControlTable();

    HRESULT Init(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult) override;
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbRes) override;
    HRESULT SetDTMState(EDtmState eState) override;
    HRESULT ActiveXMessage(VARIANT vMessage, VARIANT vData) override;
    // 1024 (devices found) and 1026 (child DTMs changed) rebuild the list; 1025 follows the scan.
    HRESULT DisplayParameterByID(DWORD dwParId, VARIANT vValue) override;

    // The class's message map: its buttons and the list's clicks, the rest to the composite part.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    LRESULT OnClickedBtnUpdate(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClickedBtnStopUpdate(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClickedBtnClose(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClickDeviceList(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnClickedBtnChangeAddress(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

    // Fills the channel combo ("all", then every HART channel) and the highest-address combo
    // (0 to 63), keeping the selections when asked to.
    void FillScanCombos(bool bKeepSelection = false);
    // Builds the rows from the channels (with a refresh of their child lists when asked) and shows
    // them.
    void ListUpdate(BOOL bRefreshChildList);
    void ShowList();
    HRESULT SetupColumns();
    void TranslateColumns();
    void EnableControlsDependingOnDTMState();
    // Whether a channel still scans; clears the running flag once none does.
    bool IsScanRunning();

    const CDeviceListRows& Rows() const { return m_rows; }
    bool ScanRunning() const { return m_bScanRunning; }

private:
    std::vector<CComPtr<IHartCommChannel>> Channels();
    void AddDeviceRows(IHartCommChannel* pChannel, BOOL bRefreshChildList);
    void AddDtmRows(IHartCommChannel* pChannel);
    void ClearList();
    void StopAllScans();
    void SetStatusPanes();
    // The translated text of a user message, else its string resource, else the default.
    std::string Localized(int nResId, const char16_t* szIdString, const char* szDefault);
    std::string ItemText(int nItem, int nSubItem);

    CDeviceListRows m_rows;
    // Set and cleared on the user interface's thread; others (a frame's status poll) only read it.
    std::atomic<bool> m_bScanRunning{false};
    bool m_bScanStarted = false;  // a scan was started from here: closing stops the scans
    HIMAGELIST m_hImages = nullptr;
    // The dialog follows the frame's size, never below the size it was made with.
    xt::deliverable_ui::CDialogResizeLayout m_layout;
    // The enabling runs for the DTM's messages too, which may come from the DTM's threads.
    std::recursive_mutex m_enableLock;
};

}  // namespace xt::slotdtm

extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CDeviceListCtrl>(IUnknown*, REFIID, void**);
