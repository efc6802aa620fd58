// The numbers and tables of a user interface: the rest of the DTM-to-UI messages, the close
// message, the life status and dialog-type bits, the status-bar panes and switches, the FDT
// application ids and operation phases with the dialog type each function gets, and the
// toolkit's own message texts.
#pragma once

#include <cstring>

#include "platform/message.h"
#include "xtfdt_activexinterfaces.h"

inline constexpr DWORD AXMSG_STATUSBAR_BOOL = 10000;   // VT_BOOL: status-bar pane 5
inline constexpr DWORD AXMSG_STATUSBAR_VALUE = 10001;  // VT_UI2: status-bar pane 0x100

// Posted to a user interface's dialog: have the DTM ask the frame to close it. It acts for the
// dialog's own object; its parameters carry nothing.
inline constexpr UINT WM_XTFDT_SENDCLOSE = WM_USER + 0x1200;  // 0x1600

// Life status of a user interface (GetAxStatus).
inline constexpr DWORD AXSTATUS_CONSTRUCTED = 0;
inline constexpr DWORD AXSTATUS_RELEASING = 4;  // every DTM message is dropped by the base
inline constexpr DWORD AXSTATUS_OFFLINE = 8;    // the DTM left the online state
inline constexpr DWORD AXSTATUS_ONLINE = 9;

// Dialog type bits.
inline constexpr DWORD DLGTYPE_MIXED = 0x1;
inline constexpr DWORD DLGTYPE_OFFLINE = 0x2;
inline constexpr DWORD DLGTYPE_ONLINE = 0x4;
inline constexpr DWORD DLGTYPE_STORE_ON_KILLFOCUS = 0x8;

// Status-bar switches of a user-interface class (m_dwUIFlags).
inline constexpr DWORD UIFLAG_VALUE_PANE = 0x100;
inline constexpr DWORD UIFLAG_USERLEVEL_PANE = 0x200;
inline constexpr DWORD UIFLAG_THIRD_FEATURE = 0x400;

// Status-bar panes.
inline constexpr LONG PANE_DTM_STATE = 1;
inline constexpr LONG PANE_CYCLIC = 2;
inline constexpr LONG PANE_DIALOG = 3;
inline constexpr LONG PANE_DATASET_STATE = 4;
inline constexpr LONG PANE_BOOL = 5;
inline constexpr LONG PANE_STORE_MODE = 6;
inline constexpr LONG PANE_VALUE = 0x100;
inline constexpr LONG PANE_USER_LEVEL = 0x200;

// The application id of the DTM's main operation (a function named "MainOperation").
inline constexpr DWORD APPID_MAIN_OPERATION = 13;

// Toolkit message boxes (TranslateMessage ids).
inline constexpr int XTMSG_UPLOAD_QUESTION = 1005;
inline constexpr int XTMSG_UPLOAD_CAPTION = 1002;
inline constexpr int XTMSG_DOWNLOAD_QUESTION = 1006;
inline constexpr int XTMSG_DOWNLOAD_CAPTION = 1004;
inline constexpr DWORD kCloseQuestionStyle = 0x23;  // Yes, No, Cancel; question icon
inline constexpr int XTMSG_WARNING_CAPTION = 4001;
inline constexpr DWORD kOutputStyle = 0x30;  // OK; exclamation icon

namespace xt::actx {
// The FDT application id of its text (compared exactly), 0 for any other.
inline DWORD ApplicationIdOf(const char* szText) {
    static constexpr const char* kNames[] = {
        "fdtAdjustSetValue", "fdtAssetManagement",     "fdtAuditTrail",     "fdtConfiguration",
        "fdtDiagnosis",      "fdtForce",               "fdtManagement",     "fdtObserve",
        "fdtOfflineCompare", "fdtOfflineParameterize", "fdtOnlineCompare",  "fdtOnlineParameterize",
    };
    for (DWORD i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
        if (std::strcmp(szText, kNames[i]) == 0) return i + 1;
    return 0;
}

// The operation phase of its text; false for any other.
inline bool OperationPhaseOf(const char* szText, DWORD* pdwPhase) {
    static constexpr struct {
        const char* name;
        DWORD value;
    } kPhases[] = {{"notSupported", 0}, {"engineering", 1}, {"commissioning", 2}, {"runtime", 4}, {"service", 8}};
    for (const auto& phase : kPhases)
        if (std::strcmp(szText, phase.name) == 0) {
            *pdwPhase = phase.value;
            return true;
        }
    return false;
}

// The dialog type a function of this application id opens with; `current` where the id leaves it.
inline DWORD DialogTypeOf(DWORD dwApplicationId, DWORD current) {
    switch (dwApplicationId) {
        case 0: case 4: case 9: case 10: case 13: return DLGTYPE_OFFLINE;
        case 5: case 8: case 11: case 12: return DLGTYPE_ONLINE;
        default: return current;
    }
}

// The toolkit's message texts where the translation has none; null for an id without one.
inline const char* DefaultMessageText(int nId) {
    switch (nId) {
        case 1001: return "There was an error during upload parameters.\r\nDo you want to stop upload?";
        case 1002: return "Upload Parameters";
        case 1003: return "There was an error during download parameters.\r\nDo you want to stop download?";
        case 1004: return "Download Parameters";
        case 1005: return "Parameter changed in the device, do you want to load the changes to the DTM?";
        case 1006: return "Parameter changed in the DTM, do you want to store the changes to the device?";
        case 4001: return "Warning";
        case 4002: return "Apply changes?";
        default: return nullptr;
    }
}

// Status-bar pane 1 of a DTM state.
inline LONG DtmStatePaneValue(DWORD dwState) {
    switch (dwState) {
        case dsGOINGONLINE: return 1;
        case dsONLINE: return 2;
        case dsGOINGOFFLINE: return 3;
        default: return 4;
    }
}

// Status-bar pane 3 of a dialog type and whether its displays are enabled.
inline LONG DialogPaneValue(DWORD dwDialogType, bool bEnabled) {
    if (dwDialogType & DLGTYPE_ONLINE) return bEnabled ? 4 : 8;
    if (dwDialogType & DLGTYPE_OFFLINE) return bEnabled ? 1 : 2;
    if (dwDialogType & DLGTYPE_MIXED) return bEnabled ? 5 : 10;
    return 11;
}
}  // namespace xt::actx
