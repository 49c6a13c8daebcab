/*
 * Translates failures in two steps: an errno becomes a Win32 error wrapped in an HRESULT, and an
 * HRESULT becomes readable text. ENOENT, for example, gives error 3, then 0x80070003, then "The
 * system cannot find the path specified." The functions keep no state. An error added to the errno
 * mapping also needs a line in win32Text, or its message falls back to the hexadecimal form.
 */
#include "platform/com/SystemMessage.h"

#include <cerrno>
#include <cstdio>

namespace tn::com {

uint32_t win32ErrorFromErrno(int err)
{
    switch (err) {
    // ENOENT does not tell a missing file from a missing directory on the way to it; both are
    // reported as a missing path.
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    // An exhausted quota and a file over the size limit are reported like a full disk.
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTDIR:
        return ERROR_DIRECTORY;
    case ELOOP:
    case EINVAL:
        return ERROR_INVALID_NAME;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    // EIO does not say whether a read or a write failed.
    case EIO:
        return ERROR_WRITE_FAULT;
    // An errno of 0 lands here too, so call this only after a call has failed.
    default:
        return ERROR_GEN_FAILURE;
    }
}

HRESULT hresultFromErrno(int err) { return HRESULT_FROM_WIN32(win32ErrorFromErrno(err)); }

namespace {

// Takes the bare error number, without the HRESULT's upper half. A null return tells systemMessage
// to go on to its fallback.
const char16_t* win32Text(uint32_t error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return u"The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return u"The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return u"The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return u"Access is denied.";
    case ERROR_NOT_ENOUGH_MEMORY: return u"Not enough memory resources are available to process this command.";
    case ERROR_OUTOFMEMORY: return u"Not enough storage is available to complete this operation.";
    case ERROR_WRITE_PROTECT: return u"The media is write protected.";
    case ERROR_WRITE_FAULT: return u"The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return u"The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE: return u"A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
        return u"The process cannot access the file because it is being used by another process.";
    case ERROR_FILE_EXISTS: return u"The file exists.";
    case ERROR_INVALID_PARAMETER: return u"The parameter is incorrect.";
    case ERROR_DISK_FULL: return u"There is not enough space on the disk.";
    case ERROR_INVALID_NAME: return u"The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_FILENAME_EXCED_RANGE: return u"The filename or extension is too long.";
    case ERROR_DIRECTORY: return u"The directory name is invalid.";
    case ERROR_NO_UNICODE_TRANSLATION:
        return u"No mapping for the Unicode character exists in the target multi-byte code page.";
    default: return nullptr;
    }
}

const char16_t* ownText(HRESULT result)
{
    // The cast is needed because failure codes are negative as HRESULT, while these labels are
    // unsigned.
    switch (uint32_t(result)) {
    case 0x00000000: return u"The operation completed successfully.";
    case 0x80004001: return u"Not implemented";
    case 0x80004002: return u"No such interface supported";
    case 0x80004003: return u"Invalid pointer";
    case 0x80004004: return u"Operation aborted";
    case 0x80004005: return u"Unspecified error";
    case 0x8000FFFF: return u"Catastrophic failure";
    case 0x800401F0: return u"CoInitialize has not been called.";
    case 0x800C0004: return u"The attempt to connect to the Internet has failed.";
    case 0x800C0005: return u"The system cannot locate the resource specified.";
    case 0x800C0007: return u"No data is available for the requested resource.";
    case 0x800C0008: return u"The download has failed (the connection was interrupted).";
    case 0x800C000B: return u"The operation timed out.";
    case 0x800C000D:
        return u"The protocol is not known and no pluggable protocols have been entered that match.";
    default: return nullptr;
    }
}

}  // namespace

BStr systemMessage(HRESULT result)
{
    if (const char16_t* text = ownText(result))
        return text;
    // The upper half 0x8007 marks a wrapped Win32 error, and the lower half is its number:
    // 0x80070020 looks up 32, the sharing violation. A bare 32 does not match and prints as "Error
    // 0x00000020".
    if ((uint32_t(result) & 0xFFFF0000u) == 0x80070000u)
        if (const char16_t* text = win32Text(uint32_t(result) & 0xFFFF))
            return text;
    char buf[32];
    // The text takes 16 characters and a terminator, so it fits the buffer. It is pure ASCII,
    // which lets the next line widen it character by character.
    std::snprintf(buf, sizeof buf, "Error 0x%08X", unsigned(result));
    return BStr(buf, buf + std::char_traits<char>::length(buf));
}

}  // namespace tn::com
