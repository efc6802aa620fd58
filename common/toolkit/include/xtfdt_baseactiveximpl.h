// The base proper of every user interface: what the DTM calls on it (IxtFdtActiveX4), what the
// DTM and the frame ask of it (IxtFdtActiveXInfo), the events of the parameter display controls
// of its dialog (IxtFDTParamGroupDisplayEvent), its members, its parameter map and the ordered
// operations a user-interface class may override. Its own XML handler gives each user interface
// a schema cache of its own.
//
// T (the user-interface class, on CxtFDT_IDtmActiveXImplEx) supplies:
//   static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);   its parameter map
//   static const char* const* XMLSchemaList();                       "" ends it
// and gets from the composite part: SetDialogType, SetInstanceDataSetOnStatusBar,
// InitializeControls, GetHostedControl (the control a dialog item hosts).
//
// Threads: a user interface is apartment-bound. Every method others can call runs on the thread
// that built it (the frame's user-interface thread); a user-interface class's override of such a
// method runs its body through RunAtHome as the base does. No member is locked.
#pragma once

#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/gdi.h"
#include "platform/safearray.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_activextables.h"
#include "xtfdt_actxparinfo.h"
#include "xtfdt_apartmentbound.h"
#include "xtfdt_colortable.h"
#include "xtfdt_displaycontrolinterfaces.h"
#include "xtfdt_dtmmessages.h"
#include "xtfdt_dtmthreadrecords.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_serialization.h"
#include "xtfdt_translationinterfaces.h"
#include "xtfdt_xmlfunctions.h"
#include "xtfdt_xmlhandlerimpl.h"

namespace xt::actx {
// A VARIANT converted to VT_UI4; the conversion's failure, or E_FAIL when it gave another type.
inline HRESULT ToUI4(const VARIANT& v, DWORD* pdw) {
    CComVariant vTemp;
    const HRESULT hRes = VariantChangeType(&vTemp, &v, 0, VT_UI4);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(VT_UI4 == vTemp.vt, "VT_UI4 == vTemp.vt")) return E_FAIL;
    *pdw = vTemp.ulVal;
    return S_OK;
}
}  // namespace xt::actx

template <class T, const CLSID* pClsid>
class CxtFDT_BaseActiveXImpl : public xt::DispatchImpl<IxtFdtActiveX4>,
                               public xt::DispatchImpl<IxtFdtActiveXInfo>,
                               public xt::DispatchImpl<IxtFDTParamGroupDisplayEvent>,
                               public CxtFDTXMLHandlerImpl<T>,
                               public CxtFDT_ApartmentBound {
public:
    CxtFDT_BaseActiveXImpl() {
        m_pParInfo = T::GetParamMap(&m_dwParamCount, TRUE);
        SetColors();
    }
    CxtFDT_BaseActiveXImpl(const CxtFDT_BaseActiveXImpl&) = delete;
    CxtFDT_BaseActiveXImpl& operator=(const CxtFDT_BaseActiveXImpl&) = delete;

    // ---- IxtFdtActiveX4 (operations 1 to 6) ----
    HRESULT SetDTMState(EDtmState eState) override;
    HRESULT SetOutputString(BSTR bsText) override;
    HRESULT ErrorDevParResponse(VARIANT vParId, BSTR bsError, VARIANT vValue) override;
    HRESULT ActiveXMessage(VARIANT vMessageId, VARIANT vData) override;
    HRESULT ActiveX_Initialize(IUnknown* pParamHandlerUnk, VARIANT_BOOL* pvbSuccess) override;
    HRESULT ActiveX_Release(VARIANT_BOOL* pvbSuccess) override;

    // ---- the base's own operations 7 to 62, in their order ----
    virtual HRESULT InitDisplayFromDataSet(DWORD dwIndex);
    virtual HRESULT InitParamDisplay(DWORD dwIndex);
    virtual HRESULT TranslateParamDisplay(DWORD dwIndex);
    virtual HRESULT SetDirty(BOOL bDirty);
    virtual HRESULT SelectInvalidParam();
    virtual HRESULT DisplayParameterByIndex(DWORD dwIndex, VARIANT vValue);
    virtual HRESULT DisplayParameterByID(DWORD dwParId, VARIANT vValue);
    virtual HRESULT DisplayEnumParameterByIndex(DWORD dwIndex, VARIANT vValue);
    virtual HRESULT DisplayBitEnumParameterByIndex(DWORD dwIndex, VARIANT vValue);
    virtual HRESULT ReadParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue);
    virtual HRESULT ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue);
    virtual HRESULT ReadEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue, bool* pbInRange);
    virtual HRESULT ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue);
    virtual HRESULT ReadBitEnumParameterDisplayByIndex(DWORD dwIndex, VARIANT* pvValue, bool* pbInRange);
    virtual HRESULT ReadParameterDisplayByID(DWORD dwParId, VARIANT* pvValue);
    virtual HRESULT ValidateValueByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid);
    virtual HRESULT ValidateEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid);
    virtual HRESULT ValidateBitEnumParamByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid);
    virtual HRESULT ValidateValueByID(DWORD dwParId, VARIANT_BOOL* pvbValid);
    virtual HRESULT SetParameterStatusByIndex(DWORD dwIndex, DWORD dwStatus);
    virtual HRESULT SetParameterStatusByID(DWORD dwParId, DWORD dwStatus);
    virtual HRESULT EnableParamDisplays(BOOL bEnable);
    virtual HRESULT EnablePrivateDialogs(BOOL bEnable);
    virtual HRESULT GetParamFromDataSet(DWORD dwParId);
    virtual HRESULT GetOnlineParamFromDataSet(DWORD dwParId);
    virtual HRESULT SetParamToDataSet(DWORD dwParId);
    virtual HRESULT SetParamToDataSetCache(DWORD dwParId);
    virtual HRESULT GetParamTypeFromDataSet(DWORD dwIndex);
    virtual HRESULT GetParamStatus(DWORD dwParId, DWORD* pdwStatus);
    virtual HRESULT GetParamValue(DWORD dwParId, VARIANT* pvValue);
    virtual HRESULT GetOnlineParamValue(DWORD dwParId, VARIANT* pvValue);
    virtual HRESULT SetParamValue(DWORD dwParId, VARIANT vValue);
    virtual HRESULT GetParamRanges(DWORD dwParId, VARIANT* pvMin, VARIANT* pvMax);
    virtual HRESULT GetParamType(DWORD dwParId, VARTYPE* pvt);
    virtual HRESULT ReadParamFromDevice(DWORD dwParId);
    virtual HRESULT WriteParamToDevice(DWORD dwParId);
    // The firing pair addresses a parameter by its map row.
    virtual HRESULT FireReadDeviceParameter(DWORD dwIndex);
    virtual HRESULT FireWriteDeviceParameter(DWORD dwIndex);
    virtual HRESULT DisplayUnitByID(DWORD dwParId);
    virtual HRESULT GetUnitString(DWORD dwParId, BSTR* pbsUnit);
    virtual HRESULT ValidateUpdateStatus(DWORD dwParId, VARIANT_BOOL* pvbValid);
    virtual LRESULT OnKillFocusParam(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    virtual LRESULT OnChangeParam(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    virtual LRESULT OnSetFocus(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    virtual LRESULT OnShowWindow(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCtlColorEdit(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCtlColorListBox(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCtlColorStatic(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDialogColor(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDrawItem(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual DWORD GetAxStatus() { return m_dwAxStatus; }
    virtual void SetAxStatus(DWORD dwStatus) { m_dwAxStatus = dwStatus; }
    virtual HRESULT SetColors();
    // S_OK when the two parameter addresses are equal, S_FALSE when not.
    virtual HRESULT IsAddressEqual(VARIANT vAddress1, VARIANT vAddress2);
    virtual int GetControlType(HWND hWnd);
    virtual int GetControlTypeByID(int nControlId);
    // Declared after the operations: its slots come after theirs.
    ~CxtFDT_BaseActiveXImpl() override { delete[] m_pParInfo; }

    // ---- IxtFdtActiveXInfo ----
    HRESULT GetActiveXInformation(VARIANT vInfoKind, VARIANT* pvInfo) override;
    HRESULT SetActiveXInformation(VARIANT vInfoKind, VARIANT vInfo) override;
    HRESULT SetContainer(IUnknown* pContainer) override;

    // ---- IxtFDTParamGroupDisplayEvent ----
    HRESULT OnDisplayEvent(LONG lControlId, LONG lEventKind, VARIANT vData) override;
    // A parameter display control selected another parameter; nothing in the base.
    virtual HRESULT OnPgdeParameterSelectionChanged(DWORD dwParId) { return S_OK; }

    // ---- to and from the DTM (xtfdt_baseactivexmessages.h) ----
    HRESULT SendDtmMessage(DWORD dwMessageId, VARIANT vData);
    HRESULT SendClose();
    HRESULT FireSendCloseActiveX();
    HRESULT SendOpen(LONG lFunctionId);
    int UserMessageBox(const char* szText, const char* szCaption, DWORD dwStyle);
    HRESULT ErrorMsg(const char* szFormat, ...);
    void OnError(const char* szFormat, ...);
    static HRESULT UnPackAddressedMsgDoc(VARIANT vMessage, VARIANT* pvAddress, VARIANT* pvMessage);

    // ---- the user interface's own ----
    HRESULT GetAllParamsFromDataSet();
    HRESULT ReleaseControls();
    HRESULT GetTransPtrFunc(REFIID riid, void** ppv);
    HRESULT GetFunctionCallDocument(BSTR* pbsFunctionCall);
    HRESULT GetFunctionId(BSTR bsFunctionCall, LONG* plFunctionId);
    // Index of the first map row of the parameter, -1 when none.
    int GetParamIndex(DWORD dwParId);
    // Whether the dialog item hosts a parameter display control.
    bool IsParamGroup(int nControlId);
    // Where the user interface's translations come from: its DTM's.
    IUnknown* TranslationSource() { return m_spParamHandler; }

    // The members every part of a user interface relies on.
    CComBSTR m_bsInvokeID;
    CComBSTR m_bsFunctionCall;
    CComPtr<IUnknown> m_spUnkBusiness;
    CComPtr<IDtm> m_spDtm;
    LONG m_lFunctionId = 0;
    DWORD m_dwApplicationId = 0;
    DWORD m_dwOperationPhase = 0;
    CComBSTR m_bsFunctionName;
    CComPtr<IxtFdtParameterHandler4> m_spParamHandler;
    CComPtr<IFdtContainer> m_spContainer;
    CActXParInfo* m_pParInfo = nullptr;
    DWORD m_dwParamCount = 0;
    LONG m_lLanguageId = 1033;
    DWORD m_dwDTMState = dsNOTHING;
    DWORD m_dwAxStatus = AXSTATUS_CONSTRUCTED;
    DWORD m_dwDialogType = DLGTYPE_OFFLINE;
    DWORD m_dwUIFlags = 0;
    bool m_bDisplaysEnabled = true;
    bool m_bDataSetLocked = false;
    bool m_bObserver = true;
    CComBSTR m_bsResourcePath;
    bool m_bStoredToDataSet = false;
    bool m_bWrittenToDevice = false;
    bool m_bFirstShow = true;

    // Status colours, status markers and owner-drawn check boxes and radio buttons
    // (xtfdt_baseactivexcolors.h).
    // The system colour (or plain colour) a colour-table value stands for at row `dwIndex` of
    // the map.
    COLORREF TranslateColor(DWORD dwIndex, COLORREF color);
    // m_hStatusBrush becomes a solid brush of the colour.
    void ChangeBrushColor(COLORREF color);
    // The colour-table row of a status (status AND 7), -1 when none matches.
    int ColorRowOf(DWORD dwStatus) const;
    // The map entry painted with the window (also through its children with DISPFLAG_CHILDREN), -1
    // when none.
    int EntryOfWindow(HWND hWnd, bool bWithChildren) const;
    // Whether the entry's marker shows "?" for a value not yet read from the device.
    bool ShowsUnreadMark(const CActXParInfo& row) const;
    LRESULT ColorField(HDC hdc, HWND hWnd, int nEntry, bool bListBox, BOOL& bHandled);
    LRESULT ColorMappedField(HDC hdc, HWND hWnd, bool bListBox, BOOL& bHandled);
    // Draws an owner-drawn check box or radio button of the entry.
    void DrawCheckItem(DWORD dwIndex, const DRAWITEMSTRUCT& item);
    xt::actx::ColorTable m_colors;
    xt::actx::GdiHandle<HBRUSH> m_hStatusBrush{CreateSolidBrush(GetSysColor(COLOR_BTNFACE))};
    // Two copies of the system check-box bitmap: the glyphs' source and the owner drawing's work copy.
    xt::actx::GdiHandle<HBITMAP> m_hCheckBoxes{LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECKBOXES))};
    xt::actx::GdiHandle<HBITMAP> m_hCheckBoxesWork{LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECKBOXES))};
    SIZE m_sizeCheckGlyph = xt::actx::GlyphSizeOf(m_hCheckBoxes.get());
    // The value of the edit or combo box that got the focus last, and its control id.
    CComVariant m_vFocusValue;
    int m_nFocusCtrlId = 0;

    // ---- binding the rows' controls and showing values (xtfdt_baseactivexbinding.h,
    // xtfdt_baseactivexshow.h) ----
    // Binds every row shown by a parameter display control to it; the first failure ends it.
    HRESULT BindDisplayControls();
    HRESULT SetDlgItemFloat(int nControlId, const char* szFormat, float fValue);
    HRESULT SetDlgItemDouble(int nControlId, const char* szFormat, double dValue);
    HRESULT GetDlgItemFloat(int nControlId, const char* szFormat, float* pfValue);
    static HRESULT TextToFloat(const char* szText, const char* szFormat, float* pfValue);
    // The display control InitParamDisplay last gave the language to.
    int m_nLastDisplayCtrlID = 0;
    HRESULT EnumDisplayStart(DWORD dwIndex, VARIANT vValue, VARTYPE vtNumber, VARIANT* pvEnum, VARIANT* pvNumber,
                             int* pnType);
    // Reading back, validating and storing rows, and the displays' enabling.
    BOOL m_bDirty = FALSE;                 // changes the user made that are not applied yet
    BOOL m_bLoadingParams = FALSE;         // every row is being filled: changes are no edits
    BOOL m_bDisplayingValue = FALSE;       // the base writes into a control: changes are no edits
    BOOL m_bPrivateDialogsEnabled = TRUE;  // the frame lets the user interface open dialogs of its own

    // The base's message and state handling without the apartment guard, for the composite
    // part's layer, which calls it on the home thread.
    HRESULT BaseActiveXMessage(VARIANT vMessageId, VARIANT vData);
    HRESULT BaseSetDTMState(EDtmState eState);

protected:
    T* Self() { return static_cast<T*>(this); }
    // The interface of the DTM the user interface was initialised for; null without one.
    template <class I>
    CComPtr<I> DtmPart() {
        CComPtr<I> sp;
        if (m_spUnkBusiness) m_spUnkBusiness->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
        return sp;
    }

    bool m_bInitializingDisplays = false;  // GetAllParamsFromDataSet's busy flag

private:
    HRESULT AddressedParameter(VARIANT vData, DWORD* pdwParId);
    HRESULT OnParamChanged(VARIANT vData);
    HRESULT OnParamStatus(VARIANT vData);
    HRESULT DisplayEventRow(LONG lControlId, DWORD dwParId);

    // Reading back, validating and storing rows (xtfdt_baseactivexedit.h).
    HWND RowWindow(const CActXParInfo& row);
    CComPtr<ParamGroupDisplayInterface> RowDisplayControl(const CActXParInfo& row);
    int RowOfControl(WORD wId);
    HRESULT ReadRowText(const CActXParInfo& row, std::string* pText);
    HRESULT TypedRowValue(const CActXParInfo& row, VARTYPE vt, const std::string& text, VARIANT* pvValue);
    HRESULT StoreNumberAs(DWORD dwParId, DWORD dwNumber, VARIANT* pvValue);
    HRESULT ReadEnumDisplay(DWORD dwIndex, VARIANT* pvValue, bool bBitEnum);
    HRESULT EnumNumberShown(CActXParInfo& row, DWORD* pdwNumber);
    HRESULT BitEnumNumberShown(CActXParInfo& row, DWORD* pdwNumber);
    HRESULT ReadInRange(DWORD dwIndex, VARIANT* pvValue, bool* pbInRange, bool bBitEnum);
    HRESULT ValidateRowByIndex(DWORD dwIndex, VARIANT_BOOL* pvbValid, WORD wValueType);
    HRESULT ParameterKind(DWORD dwParId, DWORD* pdwKind);
    HRESULT ShownValue(DWORD dwParId, VARIANT* pvValue);
    HRESULT ShownStorableValue(DWORD dwParId, VARIANT* pvValue, const char* szHandlerCheck);
    // Device reads and writes (xtfdt_baseactivexdevice.h).
    HRESULT FireRowCheck(DWORD dwIndex, const char* szEmptyMap, bool* pbGo);
    // Parameter status and data-set access (xtfdt_baseactivexstatus.h).
    HRESULT ParameterInfo(DWORD dwParId, VARTYPE* pvt, VARIANT* pvMin, VARIANT* pvMax, VARIANT* pvStatus);
    DWORD HeldWhileDisabled(DWORD dwStatus) const;
};

#include "xtfdt_baseactivexinfo.h"
#include "xtfdt_baseactivexmessages.h"
#include "xtfdt_baseactivexcolors.h"
#include "xtfdt_baseactivexownerdraw.h"
#include "xtfdt_baseactivexbinding.h"
#include "xtfdt_baseactivexshow.h"
#include "xtfdt_baseactivexedit.h"
#include "xtfdt_baseactivexdevice.h"
#include "xtfdt_baseactivexstatus.h"
