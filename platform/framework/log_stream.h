// The host's log: a tree of named sections, each with its lines (a kind
// number and a text) and a stream code. A module writes to the section it
// was handed (`ILogStream`) or to a section it opens below it. A section is
// closed when the last reference to it goes; the tree keeps what was written.
// Writes may come from any thread (engine sessions log from their workers):
// one mutex guards the whole tree of a log.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

struct IPropertyObject;
struct IPropertyObjectSet;

// Log kinds the modules use.
inline constexpr int32_t kLogInfo = 1;
inline constexpr int32_t kLogEvent = 2;
inline constexpr int32_t kLogDone = 3;     // a run did all it was asked (every vector processed)
inline constexpr int32_t kLogError = 4;
inline constexpr int32_t kLogWarning = 5;  // the result stands, short of what was asked
inline constexpr int32_t kLogFiles = 6;    // where a run keeps its working files
inline constexpr int32_t kLogReport = 50;
inline constexpr int32_t kLogEnd = 53;     // the end of a web import

// The word a reader of the log knows a kind by; null for a kind no module
// uses.
constexpr const char* LogKindName(int32_t kind) {
  switch (kind) {
    case kLogInfo: return "info";
    case kLogEvent: return "event";
    case kLogDone: return "done";
    case kLogError: return "error";
    case kLogWarning: return "warning";
    case kLogFiles: return "files";
    case kLogReport: return "report";
    case kLogEnd: return "end";
    default: return nullptr;
  }
}

struct ILogStream : IUnknown {
  // A new section below this one.
  virtual HRESULT CreateSubStream(const YString& name, int32_t flags, ILogStream** out) = 0;
  // One line. The objects, error information and code say what the line is
  // about; this log keeps only the code beside kind and text.
  virtual HRESULT Message(const YString& text, int32_t kind, IPropertyObjectSet* objects, IUnknown* error_info,
                          int32_t code, IPropertyObject* object) = 0;
  virtual HRESULT SetStreamCode(int32_t code) = 0;
  // Ties the section to the engine session whose work it reports. The log
  // keeps no reference: the session holds its stream, not the other way.
  virtual HRESULT SetStreamEngineSession(IUnknown* session) = 0;
};
KV_DEFINE_IID(ILogStream, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1042");

// What a section holds, copied out for the host's display and for tests.
struct TLogLine {
  int32_t kind = 0;
  YString text;
  int32_t code = 0;
  friend bool operator==(const TLogLine&, const TLogLine&) = default;
};

struct TLogSection {
  YString name;
  int32_t flags = 0;
  int32_t stream_code = 0;
  bool tied_to_session = false;
  bool closed = false;
  std::vector<TLogLine> lines;
  std::vector<TLogSection> sections;
};

// A new log whose top section has `name`.
HRESULT KVCoCreateLog(const YString& name, ILogStream** out);
// A copy of the section `stream` stands for, with everything below it.
HRESULT KVCoGetLogSection(ILogStream* stream, TLogSection* out);

// Hears every line written anywhere in the log `log` belongs to, as it is
// written, with the names of the sections from the top down to the one
// written to; on the writer's thread, outside the log's lock. An empty
// observer stops it. E_NOINTERFACE for a stream of another log kind.
using TLogLineObserver = std::function<void(const std::vector<YString>& path, const TLogLine& line)>;
HRESULT KVSetLogLineObserver(ILogStream* log, TLogLineObserver observer);

// Bounds the lines the section `stream` stands for keeps (0: no bound), for a
// section that is written for as long as a server runs: past the bound its
// oldest lines give way, a tenth of the bound at a time, and its first line
// says how many did ("N earlier lines of this section were dropped", kind
// kLogInfo). With `max_errors`, its error lines (kind kLogError: a server's
// refusals among them) have a bound of their own besides: they give way only
// to newer errors, never to the other lines, however many of those come.
// The observer still hears every line as it is written. Other sections,
// those below it included, keep every line.
// E_NOINTERFACE for a stream of another log kind.
HRESULT KVSetLogSectionLineLimit(ILogStream* stream, size_t max_lines, size_t max_errors = 0);

// The module side's handle of a section: empty, or one reference to it.
// Copies refer to the same section; the section closes when the last
// reference (a handle or a raw interface) goes.
class TComLogStream {
 public:
  TComLogStream() = default;
  TComLogStream(ILogStream* stream) : stream_(stream) {}
  // A section `name` below parent's; empty when parent is empty.
  TComLogStream(ILogStream* parent, const YString& name, int32_t flags);
  TComLogStream(const TComLogStream& parent, const YString& name, int32_t flags)
      : TComLogStream(parent.get(), name, flags) {}

  ILogStream* get() const { return stream_.Get(); }
  explicit operator bool() const { return static_cast<bool>(stream_); }
  TComLogStream& operator=(ILogStream* stream) {
    stream_ = stream;
    return *this;
  }
  // Lets go of the section.
  void Release() { stream_.Reset(); }

  // Nothing happens on an empty handle; each answers the stream's result
  // (S_FALSE when empty).
  HRESULT Message(const YString& text, int32_t kind, IPropertyObjectSet* objects = nullptr,
                  IUnknown* error_info = nullptr, int32_t code = 0, IPropertyObject* object = nullptr) const;
  HRESULT SetStreamCode(int32_t code) const;
  HRESULT SetStreamEngineSession(IUnknown* session) const;

 private:
  ComPtr<ILogStream> stream_;
};
