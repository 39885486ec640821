// The system error numbers (GetLastError values) that the platform
// libraries leave behind, in one place so that no two libraries give the
// same name a different number. Wrap one in an HRESULT with
// HRESULT_FROM_WIN32.
#pragma once

#include "platform/com/com.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;  // EFBIG: past a file-size limit
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;      // WM_COPYDATA cannot be posted
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;  // no such window, or it went away while a send waited
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;  // the thread has no message queue (or has ended)
