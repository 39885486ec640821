// KVSendTo JOB [FILE...]: hands files to the message centre of the server
// job JOB running on this machine, as the job's Send To shortcut does. The
// request goes to every window titled "RemoteServer" of this user until the
// one serving JOB takes it.
//
// Exit status: 0 the job's server took the files; 1 no server of that job
// is running (none answered, or each refused); 2 a usage error, a file that
// is not there or is no file, or a request too long to send.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "collaboration/server/copydata_request.h"
#include "platform/process/program_help.h"
#include "platform/ui/copydata_channel.h"

namespace {

constexpr uint32_t kAnswerTimeoutMs = 30000;

constexpr const char* kUsage =
    "usage: KVSendTo JOB [FILE...]\n"
    "       KVSendTo --help | --version\n"
    "Hands the files to the message centre of the server job JOB running on this machine, as\n"
    "the job's Send To shortcut does. Exit 0 when the job's server took them, 1 when no server\n"
    "of that job is running, 2 on a wrong command line or a FILE that is not there.\n";

// The server opens the files by their full path, whatever its own folder.
std::string FullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// Why `path` is no file to send, in words; empty when it is one. The
// server would pass over it without a word: the sender is told here.
std::string NoFileToSend(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a folder, not a file";
  if (!S_ISREG(info.st_mode)) return "it is no regular file";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = kvtools::AnswerHelpOrVersion(argc, argv, "KVSendTo", kUsage); answered >= 0)
    return answered;
  if (argc < 2 || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string job = argv[1];
  std::vector<std::string> files;
  bool refused = false;
  for (int i = 2; i < argc; ++i) {
    files.push_back(FullPath(argv[i]));
    if (const std::string why = NoFileToSend(files.back()); !why.empty()) {
      std::fprintf(stderr, "KVSendTo: %s: %s\n", argv[i], why.c_str());
      refused = true;
    }
  }
  if (refused) return 2;
  const std::u16string request = BuildSendFilesRequest(job, files);
  const size_t bytes = request.size() * sizeof(char16_t);
  if (bytes > kvui::kMaxCopyDataBytes) {
    std::fprintf(stderr, "KVSendTo: the list of files is too long to send (%zu bytes, at most %u)\n", bytes,
                 kvui::kMaxCopyDataBytes);
    return 2;
  }
  std::string error;
  if (!kvui::CopyDataRunFolder(nullptr, &error)) {
    std::fprintf(stderr, "KVSendTo: %s\n", error.c_str());
    return 1;
  }
  COPYDATASTRUCT data;
  data.cbData = static_cast<DWORD>(bytes);
  data.lpData = const_cast<char16_t*>(request.data());
  if (kvui::SendCopyDataToTitle("RemoteServer", data, kAnswerTimeoutMs) == 0) {
    std::fprintf(stderr, "KVSendTo: no remote server of job \"%s\" is running\n", job.c_str());
    return 1;
  }
  return 0;
}
