// Files on FTP and web servers in the shell namespace. The desktop parses
// "ftp://[user:password@]host[:port]/path/file" (user name, password and
// path percent-encoded), and the same forms of "http://" and "https://"
// addresses, into two entries: the remote folder (kind 'R', its name the
// address up to and including the last "/") and the file (kind 'F', its
// name the last path segment as written; a query or fragment stays part
// of it). The ftp folder is the
// file's parent; it hands out the file's data object, whose
// "FileGroupDescriptorW" names the file (decoded) and whose "FileContents"
// (index 0, an asynchronous stream) starts downloading the file the first
// time it is read (with libcurl, on a thread of its own, into a private
// temporary folder): a read answers the bytes that have come, E_PENDING
// while none has, S_FALSE at the end; letting the stream go stops the
// download at once.
// Shown and parsing names never carry the password.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/item_ids.h"
#include "platform/shell/shell_folder.h"

constexpr const char* CFSTR_FILECONTENTS = "FileContents";

// What reading a file's contents answers when its download failed; the
// thread's error information then says why.
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = MakeHResult(0x800C0008u);

namespace kvshell {

constexpr uint8_t kEntryFtpFolder = 'R';

// True for text that starts with "ftp://" (ASCII case ignored).
bool IsFtpAddress(std::string_view text);
// True for "ftp://", "http://" and "https://" addresses (ASCII case
// ignored): the remote files the desktop parses.
bool IsRemoteFileAddress(std::string_view text);
// The two entries' bytes of a remote file address; E_INVALIDARG for an
// address without host or file name, with a bad port, or with blanks or
// control characters (an address must come encoded).
HRESULT ParseFtpAddress(std::string_view address, std::string* entries);
// %XX sequences decoded; others kept.
std::string PercentDecoded(std::string_view text);

// The desktop's part for lists that start with an ftp folder entry.
bool IsFtpList(LPCITEMIDLIST list);
HRESULT BindToFtpList(LPCITEMIDLIST list, REFIID riid, void** ppv);
HRESULT FtpListAttributes(LPCITEMIDLIST list, ULONG* attributes);
HRESULT FtpListDisplayName(LPCITEMIDLIST list, DWORD flags, std::string* name);

}  // namespace kvshell
