// The interfaces between a user interface and the display controls its dialog hosts: the status
// bar and header controls (DisplayControlInterface), the parameter display controls
// (ParamGroupDisplayInterface), and the events such a control reports back to its user
// interface (IxtFDTParamGroupDisplayEvent). The controls themselves live outside the system; a
// replacement keeps these slot orders, arguments and the results the user interface relies on.
#pragma once

#include "platform/dispatch.h"
#include "platform/guid.h"
#include "platform/variant.h"
#include "xtfdt_fdt.h"
#include "xtfdt_parameterinterfaces.h"

// The display controls every dialog hosts by class id.
inline constexpr CLSID CLSID_ParamIdentDisplayControl = MakeGuid("793DE791-E17D-47C1-8D08-88CA6F8E168D");
inline constexpr CLSID CLSID_StatusBarDisplayControl = MakeGuid("0B53A1FA-A4F0-41E2-87CA-D310C439F236");

// Status bar and header: panes with numbered states, set by the user interface.
struct DisplayControlInterface : IDispatch {
    static constexpr IID iid = MakeGuid("36E19C13-A38D-4717-8C9E-CD327CEBCC78");
    // Creates pane lPane; wStyle is the control's own style word for it.
    virtual HRESULT CreatePane(LONG lPane, WORD wStyle) = 0;
    // Defines what pane lPane shows for value lValue: the control's icon and colour words, a name
    // and a tooltip.
    virtual HRESULT DefineState(LONG lPane, LONG lValue, WORD wIcon, WORD wColor, BSTR bsName, BSTR bsTooltip) = 0;
    // Shows value lValue in pane lPane.
    virtual HRESULT SetPaneValue(LONG lPane, LONG lValue) = 0;
    virtual HRESULT SetPaneLayout(LONG lPane, WORD wWidth, WORD wMinWidth, WORD wMaxWidth) = 0;
    // The three feature switches of the user-interface class (its flags 0x100, 0x200, 0x400):
    // the value pane 0x100, the user-level pane 0x200, and the control's third feature.
    virtual HRESULT EnableValuePane(WORD wEnable) = 0;
    virtual HRESULT EnableUserLevelPane(WORD wEnable) = 0;
    virtual HRESULT EnableThirdFeature(WORD wEnable) = 0;
    // The DTM's translation, for the control's own texts.
    virtual HRESULT SetTranslation(IxtFdtTranslation* pTranslation) = 0;

protected:
    ~DisplayControlInterface() = default;
};
inline constexpr const IID& IID_DisplayControlInterface = DisplayControlInterface::iid;

// A control that shows several parameters of the DTM by itself. The user interface uses the
// positions 1, 2, 5, 6, 7, 8, 9 and 11; the others are the control's own.
struct ParamGroupDisplayInterface : IDispatch {
    static constexpr IID iid = MakeGuid("D72D37EA-C244-4045-A3C8-E847B980845A");
    // 1: attach to the DTM's parameter handler; *pvbSuccess true when attached.
    virtual HRESULT AttachParameterHandler(IxtFdtParameterHandler4* pHandler, VARIANT_BOOL* pvbSuccess) = 0;
    // 2: add a parameter to show, with its name and printf format.
    virtual HRESULT AddParameter(DWORD dwParId, BSTR bsName, BSTR bsFormat, VARIANT_BOOL* pvbSuccess) = 0;
    // 3, 4: the control's own.
    virtual HRESULT RemoveParameter(DWORD dwParId) = 0;
    virtual HRESULT RemoveAllParameters() = 0;
    // 5: show a value.
    virtual HRESULT ShowValue(DWORD dwParId, VARIANT vValue) = 0;
    // 6: show a status word.
    virtual HRESULT ShowStatus(DWORD dwParId, DWORD dwStatus) = 0;
    // 7: the value the control now shows.
    virtual HRESULT ReadValue(DWORD dwParId, VARIANT* pvValue) = 0;
    // 8: the owner: the dialog id of the hosting item and the user interface, which gets the
    // control's events (IxtFDTParamGroupDisplayEvent).
    virtual HRESULT SetOwner(LONG lControlId, IUnknown* pOwner, VARIANT_BOOL* pvbSuccess) = 0;
    // 9: select a parameter (lKind 1: vParId is its id as VT_UI4).
    virtual HRESULT SelectParameter(LONG lKind, VARIANT vParId, VARIANT_BOOL* pvbSelected) = 0;
    // 10: the control's own.
    virtual HRESULT GetSelection(VARIANT* pvParId) = 0;
    // 11: release the handler, the owner and every resource; *pvbSuccess true when done.
    virtual HRESULT ReleaseResources(VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~ParamGroupDisplayInterface() = default;
};
inline constexpr const IID& IID_ParamGroupDisplayInterface = ParamGroupDisplayInterface::iid;

// Event kinds of IxtFDTParamGroupDisplayEvent::OnDisplayEvent.
inline constexpr LONG PGDE_SELECTION_CHANGED = 2;  // VT_UI4 parameter id
inline constexpr LONG PGDE_PARAMETER_EDITED = 3;   // VT_UI4 parameter id
inline constexpr LONG PGDE_PARAMETER_VALUE = 4;    // [VT_UI4 parameter id, value]

// What a parameter display control reports to the user interface that owns it.
struct IxtFDTParamGroupDisplayEvent : IDispatch {
    static constexpr IID iid = MakeGuid("877BA40F-8054-4F9C-B0B8-3BC7B5C55750");
    virtual HRESULT OnDisplayEvent(LONG lControlId, LONG lEventKind, VARIANT vData) = 0;

protected:
    ~IxtFDTParamGroupDisplayEvent() = default;
};
inline constexpr const IID& IID_IxtFDTParamGroupDisplayEvent = IxtFDTParamGroupDisplayEvent::iid;
