// The standard open-file dialog as a prompt. Nothing is shown: the dialog
// is a prompt of kind "OpenFile" (caption: the title, "Open" when none;
// text: the filter's patterns) whose scripted answer names the chosen
// files, "|" between several, or "Cancel". An answer the dialog could not
// give is refused with a warning and the dialog is cancelled: several files
// without OFN_ALLOWMULTISELECT, files of different folders, a file that
// does not exist with OFN_FILEMUSTEXIST, or a relative path.
//
// The chosen names come back as the system's dialog hands them: one file
// as its full path; several (explorer style) as the folder, then each file
// name, each ended by a zero, the list by a second zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_SHAREAWARE = 0x00004000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;
constexpr DWORD OFN_DONTADDTORECENT = 0x02000000;

// CommDlgExtendedError: the answer did not fit the buffer.
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner = nullptr;
  const char* lpstrFilter = nullptr;  // pairs of zero-ended texts, ended by a second zero
  char* lpstrFile = nullptr;          // in: the initial name; out: the chosen names
  DWORD nMaxFile = 0;                 // bytes at lpstrFile
  const char* lpstrTitle = nullptr;
  DWORD Flags = 0;
};

// TRUE when the user chose files (written into lpstrFile); FALSE when the
// dialog was cancelled, or the names did not fit (CommDlgExtendedError
// then answers FNERR_BUFFERTOOSMALL).
BOOL GetOpenFileName(OPENFILENAME* ofn);
DWORD CommDlgExtendedError();

namespace kvdlg {
// The files of a filled OPENFILENAME buffer in the multiple-selection form
// (a single full path, or a folder then names), each name joined to the
// folder; at most `size` bytes are read, a list without its end gives what
// ended inside.
std::vector<std::string> ReadChosenFiles(const char* buffer, size_t size);
}  // namespace kvdlg
