#include "tools/kvhost/line_writer.h"

#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace kvhost {

namespace {

// Small beside a pipe's 64 KiB, so that a long listing meets a reader
// that went away while the command still runs, not only at its end.
constexpr size_t kMostHeld = 16 * 1024;

// One of the process's two streams: whole lines in, written out under its
// lock.
class StreamWriter {
 public:
  // `hold` keeps lines until a flush or a full buffer; `before` (standard
  // output, for standard error) is written out before each write of this.
  StreamWriter(int fd, bool hold, StreamWriter* before) : fd_(fd), hold_(hold), before_(before) {}

  // Takes `text` (whole lines, or a piece its thread flushed on purpose).
  void Put(std::string_view text) {
    if (before_ != nullptr) before_->Flush();
    std::lock_guard hold(mutex_);
    if (error_ != 0) return;
    held_.append(text);
    if (!hold_ || held_.size() >= kMostHeld) WriteHeld();
  }

  void Flush() {
    std::lock_guard hold(mutex_);
    if (error_ == 0 && !held_.empty()) WriteHeld();
  }

  int error() {
    std::lock_guard hold(mutex_);
    return error_;
  }

 private:
  // A stream whose maker set it not to block (a pipe shared with a
  // program that wants it so) answers EAGAIN while its reader is behind:
  // the writer waits for room, as a blocking stream would. A failure is
  // kept, and what follows is dropped; the run goes on either way, so what
  // it writes to its files never depends on its standard streams.
  void WriteHeld() {
    size_t done = 0;
    while (done < held_.size()) {
      const ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd room{fd_, POLLOUT, 0};
        ::poll(&room, 1, -1);
      } else if (n < 0 && errno != EINTR) {
        error_ = errno;
        break;
      }
    }
    held_.clear();
  }

  const int fd_;
  const bool hold_;
  StreamWriter* const before_;
  std::mutex mutex_;
  std::string held_;
  int error_ = 0;  // the first write's that failed; nothing is written after it
};

// Made once and never destroyed: the streams are flushed at the process's
// exit, after every static object of this file might be gone.
StreamWriter& Output() {
  static auto* writer = new StreamWriter(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 0, nullptr);
  return *writer;
}

StreamWriter& Errors() {
  static auto* writer = new StreamWriter(STDERR_FILENO, false, &Output());
  return *writer;
}

// Each thread's unfinished line of each stream. A thread that ends hands
// on what it left without a line end.
struct UnfinishedLines {
  std::string text[2];
  ~UnfinishedLines();
};
thread_local bool t_lines_gone = false;
thread_local UnfinishedLines t_lines;

UnfinishedLines::~UnfinishedLines() {
  t_lines_gone = true;
  if (!text[0].empty()) Output().Put(text[0]);
  if (!text[1].empty()) Errors().Put(text[1]);
}

// The stream buffer of std::cout or std::cerr. It holds no put area, so
// every character comes through xsputn or overflow, on the writing
// thread, into that thread's unfinished line; and it never answers a
// failure, so the ostream's state (shared by every thread) stays as it is:
// the writer keeps the failure.
class LineBuffer : public std::streambuf {
 public:
  LineBuffer(StreamWriter& writer, int index) : writer_(writer), index_(index) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize count) override {
    const auto n = static_cast<size_t>(count);
    if (t_lines_gone) {
      writer_.Put(std::string_view(s, n));
      return count;
    }
    std::string& line = t_lines.text[index_];
    const void* end = ::memrchr(s, '\n', n);
    if (end == nullptr) {
      line.append(s, n);
      return count;
    }
    line.append(s, static_cast<size_t>(static_cast<const char*>(end) - s) + 1);
    writer_.Put(line);
    line.assign(static_cast<const char*>(end) + 1, s + n);
    return count;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    xsputn(&one, 1);
    return c;
  }

  int sync() override {
    if (!t_lines_gone && !t_lines.text[index_].empty()) {
      writer_.Put(t_lines.text[index_]);
      t_lines.text[index_].clear();
    }
    writer_.Flush();
    return 0;
  }

 private:
  StreamWriter& writer_;
  const int index_;
};

}  // namespace

void WriteStandardStreamsByLines() {
  static auto* output = new LineBuffer(Output(), 0);
  static auto* errors = new LineBuffer(Errors(), 1);
  std::cout.rdbuf(output);
  std::cerr.rdbuf(errors);
  std::clog.rdbuf(errors);
  // Standard error writes each line as it ends, and standard output
  // before it: neither a flush after each piece (which would write a line
  // in pieces) nor the tie to std::cout is needed.
  std::cerr.unsetf(std::ios::unitbuf);
  std::cerr.tie(nullptr);
}

int FlushStandardOutput() {
  std::cout.flush();
  return Output().error();
}

bool StandardErrorReaderWentAway() {
  std::cerr.flush();
  return Errors().error() == EPIPE;
}

}  // namespace kvhost
