// File-system paths. The system's code writes Windows paths ("\" between names, "C:\" roots)
// and the file system takes Linux ones; these helpers map between the two where a path reaches
// the file system or is shown, and answer the existence tests the system makes.
//
// Mapping, Windows form to Linux: every "\" becomes "/"; a drive ("C:", any letter) followed
// by a separator or by nothing is the Linux root, so "C:\Logs\a.txt" is "/Logs/a.txt" and
// "C:\" is "/"; a drive-relative "C:name" loses its drive and stays relative. A path without a
// drive keeps everything but its separators, so a Linux path written into a setting
// ("/var/log/x") reaches the same file. The reverse gives an absolute Linux path the drive
// "C:", so the system's own checks for an absolute path (":\") hold, and maps it back to the
// same Linux path. File names holding "\" cannot be told apart from separators: not supported.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

inline constexpr DWORD MAX_PATH = 260;

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL (or FILE_ATTRIBUTE_READONLY when
// this process may not write it) for a file, INVALID_FILE_ATTRIBUTES when nothing is there. The
// path is UTF-8, in either form.
XT_EXPORT DWORD GetFileAttributesA(LPCSTR lpFileName);
inline constexpr auto& GetFileAttributes = GetFileAttributesA;

namespace xt {

XT_EXPORT std::string ToLinuxPath(std::string_view windowsPath);
XT_EXPORT std::string ToWindowsPath(std::string_view linuxPath);

// The name of the system's folder in the user's data folder.
inline constexpr const char* kUserDataFolderName = "kestro7300-dtms";

// The per-user folder for the system's files: $XDG_DATA_HOME/kestro7300-dtms when that variable
// holds an absolute path, else ~/.local/share/kestro7300-dtms ($HOME, else the account's home).
// Empty when no home folder is known. Not created here.
XT_EXPORT std::string UserDataDirectory();

}  // namespace xt
