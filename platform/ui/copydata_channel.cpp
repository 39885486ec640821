/*
 * Carries WM_COPYDATA between processes of one user over Unix sockets. Publish puts a socket file
 * named after the window's title into the run folder and starts a thread, which takes one
 * connection at a time and passes a complete request to the window with SendMessage. A sender
 * lists the folder for the title and tries the sockets in turn. A request is a fixed header and
 * the data; the reply is the window's answer as 8 bytes. Stop wakes the thread through a pipe,
 * joins it and removes the file.
 */
#include "platform/ui/copydata_channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace kvui {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'C', 'D'};
// The magic, then dwData at offset 4 and cbData at offset 12, both in the machine's own byte
// order, as the two ends share one machine.
constexpr size_t kHeaderSize = 4 + 8 + 4;
// A sender that stops writing half-way, or trickles its bytes, must not
// hold the one listener: the whole request is read within this time.
constexpr std::chrono::milliseconds kRequestTime{5000};
using Deadline = std::chrono::steady_clock::time_point;

// Hex makes a file name of any title, even one with a slash: "A/b" becomes 412f62. It doubles the
// length, which counts towards the limit in FillAddress.
std::string HexOf(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Socket names: "w-" + the title in hex + "-" + process id + "-" + serial,
// so several windows of one title (one per open server job) can publish.
std::string SocketPrefix(const std::string& title) { return "w-" + HexOf(title) + "-"; }

// The deadline holds for the whole read, not for each recv. On false (time over, error or end of
// stream) the buffer may be partly filled.
bool ReadFully(int fd, void* buffer, size_t size, Deadline deadline) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // Rounded up, so that with 0.4 ms left poll waits 1 ms instead of the time counting as over.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = recv(fd, out, size, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const void* buffer, size_t size) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error here; otherwise SIGPIPE would by default end the
    // process.
    const ssize_t n = send(fd, in, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The closing zero byte needs room too, so a path exactly as long as sun_path is refused: of
  // Linux's 108 bytes, 107 are left for the name.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsUs(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

std::atomic<uint32_t> g_serial{0};

}  // namespace

bool CopyDataRunFolder(std::string* folder, std::string* error) {
  std::string path;
  if (const char* own = std::getenv("KV_RUN_DIR"); own != nullptr && *own != '\0') {
    path = own;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    path = std::string(runtime) + "/korvel";
  } else {
    path = "/tmp/korvel-" + std::to_string(getuid());
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error != nullptr) *error = "cannot make the run folder " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link at this path is refused even when it leads to
  // a folder.
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    if (error != nullptr) *error = "the run folder " + path + " is not a folder";
    return false;
  }
  if (info.st_uid != getuid()) {
    if (error != nullptr) *error = "the run folder " + path + " belongs to another user";
    return false;
  }
  if ((info.st_mode & 077) != 0) {
    if (error != nullptr) {
      char modes[64];
      std::snprintf(modes, sizeof modes, " is open to other users (mode %04o); it needs mode 0700",
                    static_cast<unsigned>(info.st_mode & 07777));
      *error = "the run folder " + path + modes;
    }
    return false;
  }
  if (folder != nullptr) *folder = path;
  return true;
}

bool TCopyDataListener::Publish(HWND hwnd, const std::string& title, std::string* error) {
  // An earlier publication ends first, and stays ended if this one fails.
  Stop();
  std::string folder;
  if (!CopyDataRunFolder(&folder, error)) return false;
  const std::string path = folder + "/" + SocketPrefix(title) + std::to_string(getpid()) + "-" +
                           std::to_string(++g_serial) + ".sock";
  sockaddr_un address{};
  if (!FillAddress(path, &address)) {
    if (error != nullptr) *error = "the socket name is too long: " + path;
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error != nullptr) *error = std::string("no socket: ") + std::strerror(errno);
    return false;
  }
  unlink(path.c_str());  // a leftover of a process that ended with this id
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = "cannot listen on " + path + ": " + std::strerror(errno);
    close(fd);
    unlink(path.c_str());
    return false;
  }
  hwnd_ = hwnd;
  listen_fd_ = fd;
  path_ = path;
  // Reset before the thread starts, because Run sets it at its end and Stop waits for that.
  finished_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TCopyDataListener::Stop() {
  if (listen_fd_ < 0) return;
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = write(wake_[1], &stop, 1);
  // The listener may be waiting in SendMessage for this very thread: answer
  // sent messages until it is done.
  while (!finished_.load()) {
    MSG msg{};
    PeekMessage(&msg, PM_NOREMOVE);
    usleep(1000);
  }
  // Joined before the descriptors are closed, so the thread cannot poll a number that the system
  // has since given to another file.
  thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
  listen_fd_ = -1;
  wake_[0] = wake_[1] = -1;
  unlink(path_.c_str());
  path_.clear();
  hwnd_ = nullptr;
}

void TCopyDataListener::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before the listening socket, so a stop goes ahead of connections still waiting.
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
  finished_ = true;
}

// Handles one connection. A refused request gets no reply: Run closes the socket, and the sender's
// read fails, which it reports as -1.
void TCopyDataListener::Serve(int fd) {
  const Deadline deadline = std::chrono::steady_clock::now() + kRequestTime;
  unsigned char header[kHeaderSize];
  if (!PeerIsUs(fd) || !ReadFully(fd, header, sizeof header, deadline) ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    ++refused_;
    return;
  }
  uint64_t dw_data = 0;
  uint32_t cb_data = 0;
  std::memcpy(&dw_data, header + 4, sizeof dw_data);
  std::memcpy(&cb_data, header + 12, sizeof cb_data);
  // Checked before the buffer is made, since a 32-bit size could otherwise ask for almost 4 GiB.
  if (cb_data > kMaxCopyDataBytes) {
    ++refused_;
    return;
  }
  std::vector<unsigned char> bytes(cb_data);
  if (cb_data > 0 && !ReadFully(fd, bytes.data(), bytes.size(), deadline)) {
    ++refused_;  // truncated: the window never sees a part of a request
    return;
  }
  COPYDATASTRUCT data;
  data.dwData = static_cast<UINT_PTR>(dw_data);
  data.cbData = cb_data;
  // Points into the local buffer, so the window must copy whatever it wants to keep after
  // answering.
  data.lpData = bytes.empty() ? nullptr : bytes.data();
  ++delivered_;
  const int64_t answer = SendMessage(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  WriteFully(fd, &answer, sizeof answer);
}

std::vector<std::string> PublishedSockets(const std::string& title) {
  std::vector<std::string> found;
  std::string folder;
  if (!CopyDataRunFolder(&folder, nullptr)) return found;
  const std::string prefix = SocketPrefix(title);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Hex holds no "-", so the one that ends the prefix keeps title "A" (w-41-) from matching "AB"
    // (w-4142-).
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > 5 && name.ends_with(".sock"))
      found.push_back(folder + "/" + name);
  }
  closedir(dir);
  // readdir promises no order; sorting fixes which window is asked first. It goes by text, so
  // process 10 comes before process 9.
  std::sort(found.begin(), found.end());
  return found;
}

int64_t SendRawCopyDataRequest(const std::string& socket_path, const void* bytes, size_t size,
                               uint32_t timeout_ms) {
  sockaddr_un address{};
  if (!FillAddress(socket_path, &address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int64_t answer = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      WriteFully(fd, bytes, size)) {
    shutdown(fd, SHUT_WR);  // a short request ends here, not at the timeout
    // Starts once the request is written, so the timeout limits the wait for the answer, not the
    // connect or the write.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!ReadFully(fd, &answer, sizeof answer, deadline)) answer = -1;
  }
  close(fd);
  return answer;
}

LRESULT SendCopyDataToTitle(const std::string& title, const COPYDATASTRUCT& data, uint32_t timeout_ms) {
  if (data.cbData > kMaxCopyDataBytes || (data.cbData > 0 && data.lpData == nullptr)) return 0;
  std::vector<unsigned char> request(kHeaderSize + data.cbData);
  std::memcpy(request.data(), kMagic, sizeof kMagic);
  const uint64_t dw_data = data.dwData;
  std::memcpy(request.data() + 4, &dw_data, sizeof dw_data);
  std::memcpy(request.data() + 12, &data.cbData, sizeof data.cbData);
  if (data.cbData > 0) std::memcpy(request.data() + kHeaderSize, data.lpData, data.cbData);
  for (const std::string& path : PublishedSockets(title)) {
    const int64_t answer = SendRawCopyDataRequest(path, request.data(), request.size(), timeout_ms);
    // 0 and -1 (also the sign of a failed exchange) move on to the next window of this title, and
    // any other answer ends the search: after -1 and 0, a third window's 7 is returned.
    if (answer > 0 || answer < -1) return static_cast<LRESULT>(answer);
  }
  return 0;
}

}  // namespace kvui
