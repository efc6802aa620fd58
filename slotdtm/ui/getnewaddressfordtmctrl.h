// The module DTM's function 6: asks the user for a new HART poll address (0 to 63) for one device
// DTM, whose tag the opener left in parameter 1031, and hands the answer back as parameter values:
// the address in 1030, and in 1032 whether the user left without choosing one (1) or chose one (0).
#pragma once

#include "platform/dialog.h"
#include "slotdtm_ids.h"
#include "ui/nospecialinterface.h"
#include "ui/slotdtm_dialogs.h"
#include "xtfdt_idtmactiveximplex.h"

namespace xt::slotdtm {

class CGetNewAddressForDtmCtrl;
using GetNewAddressForDtmChain = CxtFDT_IDtmActiveXImplEx<CGetNewAddressForDtmCtrl, &CLSID_GetNewAddressForDtmCtrl>;

class CGetNewAddressForDtmCtrl
    : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                          xt::Chain<GetNewAddressForDtmChain>> {
public:
    // Dialog 262 and its items.
    static constexpr UINT kDialogId = 262;
    static constexpr int kHeader = 202;
    static constexpr int kGroup = 244;
    static constexpr int kTagLabel = 243;
    static constexpr int kTag = 242;
    static constexpr int kAddressLabel = 241;
    static constexpr int kAddress = 238;
    static constexpr int kOk = 240;
    static constexpr int kCancel = 207;
    static constexpr int kStatusBar = 208;

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList();
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds();
    // The controls whose texts and tooltips the translation document gives.
    static const xt::actx::ControlTableEntry* GetControlTable();

    // Shows the tag of parameter 1031 after the toolkit's start.
    HRESULT ActiveX_Initialize(IUnknown* pParamHandlerUnk, VARIANT_BOOL* pvbRes) override;
    // A close without an accepted address tells the opener that none was chosen.
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbRes) override;

    // The class's message map: its two buttons first, everything else to the composite part's.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    LRESULT OnClickedBtnApply(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClickedBtnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

private:
    // The answer: with bApply the typed address when it is one (else nothing happens), then
    // whether one was chosen, then the close request.
    HRESULT Answer(bool bApply);
    HRESULT WriteParameter(DWORD dwParId, LONG lValue);

    bool m_bAnswered = false;  // an address was accepted and written
};

}  // namespace xt::slotdtm

extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CGetNewAddressForDtmCtrl>(IUnknown*, REFIID, void**);
