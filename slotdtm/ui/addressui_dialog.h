// What the module's address dialogs have alike: the schemas their DTM's documents need, the
// status bar every one of them hosts, and the header and status-bar items of their templates.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "platform/dialog.h"

namespace xt::slotdtm {

inline const char* const* AddressUiSchemas() {
    static const char* const kSchemas[] = {"FDTDataTypesSchema.xml",      "FDTApplicationIdSchema.xml",
                                           "DTMFunctionsSchema.xml",      "DTMFunctionCallSchema.xml",
                                           "FDTOperationPhaseSchema.xml", ""};
    return kSchemas;
}

// Every address dialog is 400 dialog units wide.
inline constexpr short kAddressUiWidth = 400;
inline constexpr int kAddressUiHeaderId = 202;
inline constexpr int kAddressUiStatusBarId = 208;
inline constexpr int kAddressUiStatusBars[] = {kAddressUiStatusBarId, 0};

// The header across the top and the status bar across the bottom of a dialog of that size.
inline constexpr xt::ui::DialogItem AddressUiHeader(short cx) {
    return {kAddressUiHeaderId, "{793DE791-E17D-47C1-8D08-88CA6F8E168D}", "", WS_VISIBLE, 0, 0, 0, cx, 22};
}
inline constexpr xt::ui::DialogItem AddressUiStatusBar(short cx, short cy) {
    return {kAddressUiStatusBarId,
            "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}",
            "",
            WS_VISIBLE,
            0,
            0,
            static_cast<short>(cy - 12),
            cx,
            12};
}
// Every address dialog: a child window in the dialog font at 8 points.
inline constexpr DWORD kAddressUiDialogStyle = DS_CONTROL | DS_SETFONT | WS_CHILD;
inline constexpr const char* kAddressUiFont = "MS Sans Serif";
}  // namespace xt::slotdtm

namespace xt::slotdtm {
// The icons of the address dialogs in the module's resources.
inline constexpr UINT kWarningIconId = 230;
inline constexpr UINT kInformationIconId = 231;
inline constexpr UINT kErrorMarkerIconId = 232;
inline constexpr UINT kChangedMarkerIconId = 233;

// Puts the module's icon into each of the dialog's icon statics (pairs of item and icon). Each icon is loaded once for
// the process and shared by every dialog.
void SetItemIcons(HWND hDialog, std::initializer_list<std::pair<int, UINT>> items);

// A text of the module DTM for a dialog: its name in the translation first, then its number in
// the string table; empty when neither has it.
template <class T>
std::string LocalizedText(T& ui, int nNumber, const char16_t* szName) {
    CComBSTR bsText;
    ui.GetLocalizedString(nNumber, szName, &bsText.m_str);
    return xt::Utf16ToAnsi(bsText.View());
}
}  // namespace xt::slotdtm
