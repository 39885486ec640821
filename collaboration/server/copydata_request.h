// The request KVSendTo hands the server window by WM_COPYDATA: UTF-16
// strings, each ended by a zero character, first the job name, then one
// full file path per string, the list ended by an empty string.
//
// Read strictly within the data's cbData bytes: a string without its zero,
// a list without its closing empty string, or an odd byte count is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct TSendFilesRequest {
  std::string job;                  // UTF-8
  std::vector<std::string> paths;   // UTF-8, as sent
};

std::optional<TSendFilesRequest> ParseSendFilesRequest(const void* data, size_t size);
// The request's bytes (what KVSendTo sends).
std::u16string BuildSendFilesRequest(const std::string& job, const std::vector<std::string>& paths);
// The paths that name an existing regular file (after links); the others
// are left out, never created.
std::vector<std::string> ExistingRegularFiles(const std::vector<std::string>& paths);
