// The module DTM's function 1, "HART Settings": shows the module's unit and slot in the
// controller, which the user does not change here (the controller's device list sets them), and
// lets the user set the highest poll address a full HART scan of the module's channels visits.
// While it is open the DTM lists function 1 disabled, so the frame opens no second one.
#pragma once

#include "platform/dialog.h"
#include "slotdtm_ids.h"
#include "ui/nospecialinterface.h"
#include "ui/slotdtm_dialogs.h"
#include "xtfdt_idtmactiveximplex.h"

namespace xt::slotdtm {

class CHartSettingsCtrl;
using HartSettingsChain = CxtFDT_IDtmActiveXImplEx<CHartSettingsCtrl, &CLSID_HartSettings>;

class CHartSettingsCtrl
    : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                          xt::Chain<HartSettingsChain>> {
public:
    // Dialog 276 and its items.
    static constexpr UINT kDialogId = 276;
    static constexpr int kHeader = 202;
    static constexpr int kInfoIcon = 257;
    static constexpr int kInfoLine = 239;
    static constexpr int kUnitLabel = 105;
    static constexpr int kUnit = 106;
    static constexpr int kSlotLabel = 107;
    static constexpr int kSlot = 108;
    static constexpr int kHighestLabel = 6007;
    static constexpr int kHighest = 6010;
    static constexpr int kOk = 1;
    static constexpr int kApply = 240;
    static constexpr int kCancel = 2;
    static constexpr int kStatusBar = 208;
    // The function this user interface is.
    static constexpr LONG kFunctionId = 1;

    CHartSettingsCtrl() { m_nApplyButtonId = kApply; }

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList();
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds();
    // The controls whose texts and tooltips the translation document gives.
    static const xt::actx::ControlTableEntry* GetControlTable();

    HRESULT ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbRes) override;
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbRes) override;
    HRESULT SetDTMState(EDtmState eState) override;
    HRESULT ActiveXMessage(VARIANT vMessage, VARIANT vData) override;

    // The class's message map: OK, Apply and Cancel to the toolkit's handlers, everything else to
    // the composite part's map.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

    // The scan-address edit, OK and Apply follow the DTM state, the data-set lock and the user
    // level; the information line shows only where the unit and slot could be changed elsewhere.
    void EnableControlsDependingOnDtmState();

private:
    void ShowItem(int nId, bool bShow);
    // A row of the map holds a change not applied yet.
    bool HasUnappliedChanges() const;
};

}  // namespace xt::slotdtm

extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CHartSettingsCtrl>(IUnknown*, REFIID, void**);
