// The set-DeviceDTM-address dialog: the communication DTM's user interface of function 3. It
// shows one module DTM placed below one of the DTM's channels and gives it a unit, a slot and a
// tag; the DTM opens it by itself when a module DTM is placed, the device list for a chosen row.
#pragma once

#include "busdtm_ids.h"
#include "busdtm_interfaces.h"
#include "busdtm_ui_ids.h"
#include "configctrl.h"
#include "nospecialinterface.h"
#include "xtfdt_idtmactiveximplex.h"
#include "xtfdt_module.h"

namespace xt::busdtm {

class CSetDevDtmAddrCtrl;
using SetDevDtmAddrCtrlChain = CxtFDT_IDtmActiveXImplEx<CSetDevDtmAddrCtrl, &CLSID_SetDevDtmAddrCtrl>;

class CSetDevDtmAddrCtrl : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                                               xt::Chain<SetDevDtmAddrCtrlChain>> {
public:
    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList() { return COrvelNexConfigCtrl::XMLSchemaList(); }
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds() { return COrvelNexConfigCtrl::StatusBarIds(); }
    static const xt::actx::ControlTableEntry* GetControlTable();

    HRESULT ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) override;
    HRESULT ActiveXMessage(VARIANT vMessage, VARIANT vData) override;

    HRESULT ShowDevDtmString();
    // Whether the chosen unit and slot are free for the DTM; false without the channel or
    // without both choices.
    bool AddressValid();
    HRESULT EnableControlsDependingOnDtmState();
    HRESULT OnClickedBtnApply();
    HRESULT OnClickedBtnCancel();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

    CComPtr<IOrvelNexChannel> m_spChannel;
    CComBSTR m_bsSystemTag;

private:
    HRESULT FindChannel();
    // The chosen address unit * 100 + slot; false without both choices.
    bool ChosenAddress(LONG* plAddress);
};

}  // namespace xt::busdtm

extern template HRESULT xt::CreateModuleObject<xt::busdtm::CSetDevDtmAddrCtrl>(IUnknown*, REFIID, void**);
