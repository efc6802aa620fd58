// Icon statics of the deliverables' dialogs: a static of style SS_ICON shows nothing until it is
// given an icon, so each dialog hands its statics the icons of its own library.
#pragma once

#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "xtfdt_defines.h"

namespace xt::dialog_icons {

// Puts the module's icon into each of the dialog's icon statics (pairs of item and icon id).
// Each icon is loaded once for the process and shared by every dialog that shows it.
inline void SetItemIcons(HWND hDialog, HMODULE hModule, std::initializer_list<std::pair<int, UINT>> items) {
    static std::mutex s_lock;
    static std::map<std::pair<HMODULE, UINT>, HICON> s_icons;
    std::lock_guard<std::mutex> hold(s_lock);
    for (const auto& [nItem, nIcon] : items) {
        HICON& hIcon = s_icons[{hModule, nIcon}];
        if (!hIcon)
            hIcon = static_cast<HICON>(
                LoadImageA(hModule, MAKEINTRESOURCEA(static_cast<WORD>(nIcon)), IMAGE_ICON, 0, 0, 0));
        XT_CHECK(hIcon, "hIcon");
        SendDlgItemMessageA(hDialog, nItem, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0);
    }
}
}  // namespace xt::dialog_icons
