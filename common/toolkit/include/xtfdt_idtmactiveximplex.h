// The top of every user interface's class chain: the composite part, the base, the FDT control
// interface, the localized texts and the translation events joined into one COM class, with
// the interface map in the order a user interface offers its interfaces, and in-place hosting in
// a frame's window.
//
// A user-interface class T with class id CLSID_T:
//
//   class CMyUi : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
//                                     xt::Chain<CxtFDT_IDtmActiveXImplEx<CMyUi, &CLSID_MyUi>>> {
//   public:
//       static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
//       static const char* const* XMLSchemaList();
//       static const xt::ui::DialogTemplate* GetDialogTemplate();  // its dialog
//       // where it has translated controls (xtfdt_activextranslationimpl.h):
//       static const xt::actx::ControlTableEntry* GetControlTable();
//   };
//
// and overrides the operations its own Part names. An override of ActiveXMessage passes what it
// does not handle to CxtFDT_IDtmActiveXImplEx::ActiveXMessage.
#pragma once

#include "platform/com_object.h"
#include "platform/dialog.h"
#include "platform/inplace.h"
#include "platform/ui_metrics.h"
#include "xtfdt_activextranslationimpl.h"
#include "xtfdt_baseactiveximpl.h"
#include "xtfdt_baseactiveximplex.h"
#include "xtfdt_idtmactivexcontrolimpl.h"
#include "xtfdt_translationhelper.h"

template <class T, const CLSID* pClsid>
class CxtFDT_IDtmActiveXImplEx
    : public CxtFDT_BaseActiveXImplEx<T, pClsid>,
      public CxtFDT_BaseActiveXImpl<T, pClsid>,
      public CxtFDT_IDtmActiveXControlImpl<T, pClsid>,
      public CTranslationHelper<T>,
      public CxtFDT_ActiveXTranslationImpl<T, pClsid>,
      public xt::ComClass<xt::Inherited<IDtmActiveXControl>, xt::Inherited<IxtFdtActiveX4>,
                          xt::Inherited<IxtFdtActiveXInfo>, xt::Inherited<IxtFDTParamGroupDisplayEvent>,
                          xt::Inherited<IxtFdtTranslationEvent>, xt::Function<IxtFdtTranslation>,
                          IXtInPlaceControl> {
public:
    using Base = CxtFDT_BaseActiveXImpl<T, pClsid>;
    using Composite = CxtFDT_BaseActiveXImplEx<T, pClsid>;
    using InterfaceMap = xt::InterfaceList<xt::Inherited<IDtmActiveXControl>, xt::Inherited<IxtFdtActiveX4>,
                                           xt::Inherited<IxtFdtActiveXInfo>,
                                           xt::Inherited<IxtFDTParamGroupDisplayEvent>,
                                           xt::Inherited<IxtFdtTranslationEvent>, xt::Function<IxtFdtTranslation>,
                                           xt::Inherited<IXtInPlaceControl>>;
    using Base::OnError;
    using Base::RunAtHome;
    using CxtFDT_ActiveXTranslationImpl<T, pClsid>::TranslateMessage;

    ~CxtFDT_IDtmActiveXImplEx() override { this->DestroyDialogWindow(); }

    // A user interface without its copy of the parameter map cannot work: the creation fails.
    HRESULT FinalConstruct() {
        if (this->m_pParInfo) return S_OK;
        this->m_dwParamCount = 0;
        return E_OUTOFMEMORY;
    }

    // The composite layer of the DTM's messages and states (a user-interface class's override
    // passes on to these).
    HRESULT ActiveXMessage(VARIANT vMessageId, VARIANT vData) override {
        return RunAtHome([&] { return this->CompositeActiveXMessage(vMessageId, vData); });
    }
    HRESULT SetDTMState(EDtmState eState) override {
        return RunAtHome([&] { return this->CompositeSetDTMState(eState); });
    }

    // The texts of failures (a store or write Apply could not make, a device request the DTM
    // reports failed) are the user's to read: the frame shows them in its message box. S_FALSE
    // for an empty text; E_FAIL when the DTM could not have the frame show it.
    HRESULT SetOutputString(BSTR bsText) override {
        return RunAtHome([&]() -> HRESULT {
            if (SysStringLen(bsText) == 0) return S_FALSE;
            CComBSTR bsCaption;
            this->TranslateMessage(XTMSG_WARNING_CAPTION, &bsCaption);
            const std::string text = xt::Utf16ToAnsi(std::u16string_view(bsText, SysStringLen(bsText)));
            const std::string caption =
                xt::Utf16ToAnsi(std::u16string_view(bsCaption.m_str ? bsCaption.m_str : u"", bsCaption.Length()));
            return this->UserMessageBox(text.c_str(), caption.c_str(), kOutputStyle) != 0 ? S_OK : E_FAIL;
        });
    }

    LRESULT OnChangeParam(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled) override {
        return this->CompositeOnChangeParam(wCode, wId, hWndCtl, bHandled);
    }

    // The one route to IxtFdtTranslation: the DTM's own.
    HRESULT AnswerFor(std::type_identity<IxtFdtTranslation>, REFIID riid, void** ppv) {
        return this->GetTransPtrFunc(riid, ppv);
    }

    // ---- IXtInPlaceControl ----
    // The size of the class's dialog: dialog units to pixels to HIMETRIC.
    HRESULT GetNaturalExtent(LONG* plWidth, LONG* plHeight) override {
        if (!plWidth || !plHeight) return E_POINTER;
        *plWidth = *plHeight = 0;
        const xt::ui::DialogTemplate* pTemplate = T::GetDialogTemplate();
        if (!pTemplate) return E_FAIL;
        *plWidth = xt::ui::PixelsToHimetric(xt::ui::DialogUnitsToPixelsX(pTemplate->cx));
        *plHeight = xt::ui::PixelsToHimetric(xt::ui::DialogUnitsToPixelsY(pTemplate->cy));
        return S_OK;
    }
    HRESULT Activate(IXtInPlaceSite* pSite, HWND hWndParent, const RECT* pRect) override {
        return RunAtHome([&]() -> HRESULT {
            if (!pRect) return E_POINTER;
            if (this->m_hWnd) return E_UNEXPECTED;
            m_spSite = pSite;
            if (!this->CreateDialogWindow(hWndParent, *pRect, 0)) {
                m_spSite.Release();
                return E_FAIL;
            }
            return S_OK;
        });
    }
    HRESULT SetObjectRect(const RECT* pRect) override {
        if (!pRect) return E_POINTER;
        return this->m_hWnd ? S_OK : E_UNEXPECTED;
    }
    HRESULT GetControlWindow(HWND* phWnd) override {
        if (!phWnd) return E_POINTER;
        *phWnd = this->m_hWnd;
        return *phWnd ? S_OK : E_UNEXPECTED;
    }
    HRESULT TranslateAccelerator(MSG* pMsg) override {
        return RunAtHome([&]() -> HRESULT {
            HRESULT hRet = S_OK;
            return this->PreTranslateAccelerator(pMsg, hRet) ? S_OK : S_FALSE;
        });
    }
    HRESULT OnAmbientPropertyChange(DISPID dispid) override {
        return RunAtHome([&] { return Composite::OnAmbientPropertyChange(dispid); });
    }
    HRESULT Deactivate() override {
        return RunAtHome([&]() -> HRESULT {
            if (!this->m_hWnd) return S_FALSE;
            this->DestroyDialogWindow();
            m_spSite.Release();
            return S_OK;
        });
    }

private:
    CComPtr<IXtInPlaceSite> m_spSite;
};
