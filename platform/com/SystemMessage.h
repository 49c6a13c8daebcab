#pragma once
// FormatMessage's stand-in for the result codes our components report: the system's text of
// an HRESULT, and the Win32 error a failed POSIX call stands for. Plain functions, any thread.

#include "platform/com/Types.h"

namespace tn::com {

// Win32 errors that file and network calls report.
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr uint32_t ERROR_WRITE_PROTECT = 19;
inline constexpr uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr uint32_t ERROR_READ_FAULT = 30;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_DIRECTORY = 267;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;

// What URL monikers report for a transfer.
inline constexpr HRESULT INET_E_CANNOT_CONNECT = hr(0x800C0004);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = hr(0x800C0005);
inline constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = hr(0x800C0007);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = hr(0x800C0008);
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = hr(0x800C000B);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = hr(0x800C000D);

// The Win32 error for an errno value (ERROR_GEN_FAILURE for the ones without a match).
uint32_t win32ErrorFromErrno(int err);
// HRESULT_FROM_WIN32(win32ErrorFromErrno(err)).
HRESULT hresultFromErrno(int err);

// The system's text for a result code: the Win32 error's text for FACILITY_WIN32 codes, the
// runtime's and URL monikers' own texts, else "Error 0x%08X".
BStr systemMessage(HRESULT result);

}  // namespace tn::com
