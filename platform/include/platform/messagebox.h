// The numbers of the Win32 message box: the type word's buttons, icon and default button, and
// the results that name the button the user pressed. There is no message box here: the frame
// shows a DTM's messages; these numbers are what DTMs and user interfaces pass around.
#pragma once

#include "platform/types.h"

inline constexpr DWORD MB_TYPEMASK = 0x0F;
inline constexpr DWORD MB_ICONMASK = 0xF0;
inline constexpr DWORD MB_DEFMASK = 0xF00;
inline constexpr DWORD MB_OK = 0x0;
inline constexpr DWORD MB_OKCANCEL = 0x1;
inline constexpr DWORD MB_ABORTRETRYIGNORE = 0x2;
inline constexpr DWORD MB_YESNOCANCEL = 0x3;
inline constexpr DWORD MB_YESNO = 0x4;
inline constexpr DWORD MB_RETRYCANCEL = 0x5;
inline constexpr DWORD MB_ICONSTOP = 0x10;
inline constexpr DWORD MB_ICONQUESTION = 0x20;
inline constexpr DWORD MB_ICONEXCLAMATION = 0x30;
inline constexpr DWORD MB_ICONINFORMATION = 0x40;
inline constexpr DWORD MB_DEFBUTTON1 = 0x000;
inline constexpr DWORD MB_DEFBUTTON2 = 0x100;
inline constexpr DWORD MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

