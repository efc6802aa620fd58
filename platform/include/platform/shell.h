// The shell's action on a file. Only "open" of a program exists here: the program is started
// with the parameter text as its one argument (no shell reads it) and left to run; the call does
// not wait for it. As on Windows, a result above 32 means started; 32 and below name the error.
#pragma once

#include "platform/handle.h"
#include "platform/module.h"
#include "platform/window.h"  // SW_SHOWNORMAL
inline constexpr INT_PTR SE_ERR_FNF = 2;           // the program was not found
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;  // it may not be run
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;      // no such action for the file

// file: the program (found through PATH unless it names a folder); parameters: its argument
// (none when null or empty); directory: its working folder (the caller's when null or empty).
XT_EXPORT HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                  INT showCommand);
inline constexpr auto& ShellExecute = ShellExecuteA;
