#include "platform/framework/log_stream.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/framework/com_object.h"

// Reached only through QueryInterface, so a foreign ILogStream is never
// mistaken for one of this log's sections.
struct ILogSectionSnapshot : IUnknown {
  virtual void Snapshot(TLogSection* out) = 0;
  virtual void SetObserver(TLogLineObserver observer) = 0;
  virtual void SetLineLimit(size_t max_lines, size_t max_errors) = 0;
};
KV_DEFINE_IID(ILogSectionSnapshot, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1043");

namespace {

struct LogNode {
  LogNode* parent = nullptr;
  YString name;
  int32_t flags = 0;
  int32_t stream_code = 0;
  bool tied_to_session = false;
  bool closed = false;
  std::deque<TLogLine> lines;
  size_t line_limit = 0;   // 0: every line is kept
  size_t error_limit = 0;  // errors kept apart from the other lines (0: they count with them)
  size_t errors = 0;       // error lines held, when they are kept apart
  uint64_t dropped = 0;    // lines that gave way to a limit; a first line says so
  std::vector<std::unique_ptr<LogNode>> children;  // stable addresses for the handles

  bool Apart(const TLogLine& line) const { return error_limit != 0 && line.kind == kLogError; }

  void Add(TLogLine line) {
    const bool apart = Apart(line);
    lines.push_back(std::move(line));
    errors += apart ? 1 : 0;
    if (line_limit == 0) return;
    // The line that counts those dropped takes a place of the others.
    const size_t held = apart ? errors : lines.size() - errors;
    const size_t limit = apart ? error_limit : line_limit - 1;
    // A tenth at a time, so that a full section does not move its lines
    // for every new one.
    if (held > limit) Drop(apart, held - (limit - limit / 10));
  }

  // The oldest `count` lines of the errors kept apart, or of the others.
  void Drop(bool apart, size_t count) {
    std::deque<TLogLine> kept;
    size_t left = count;
    for (TLogLine& line : lines) {
      if (left > 0 && Apart(line) == apart) {
        --left;
        continue;
      }
      kept.push_back(std::move(line));
    }
    lines.swap(kept);
    if (apart) errors -= count;
    dropped += count;
  }
};

// One log: the tree and the mutex every section of it shares.
struct LogTree {
  std::mutex mutex;
  LogNode root;
  std::shared_ptr<const TLogLineObserver> observer;
};

// The names from the log's top section down to `node`.
std::vector<YString> PathOf(const LogNode* node) {
  std::vector<YString> path;
  for (; node != nullptr; node = node->parent) path.insert(path.begin(), node->name);
  return path;
}

void CopySection(const LogNode& node, TLogSection* out) {
  out->name = node.name;
  out->flags = node.flags;
  out->stream_code = node.stream_code;
  out->tied_to_session = node.tied_to_session;
  out->closed = node.closed;
  out->lines.clear();
  if (node.dropped != 0)
    out->lines.push_back({kLogInfo, YString(std::to_string(node.dropped) + " earlier lines of this section were dropped"), 0});
  out->lines.insert(out->lines.end(), node.lines.begin(), node.lines.end());
  out->sections.clear();
  out->sections.resize(node.children.size());
  for (size_t i = 0; i < node.children.size(); ++i) CopySection(*node.children[i], &out->sections[i]);
}

// The interface face of one section; the section outlives it in the tree.
class LogSectionHandle : public TComObjectRoot, public ILogStream, public ILogSectionSnapshot {
 public:
  LogSectionHandle(std::shared_ptr<LogTree> tree, LogNode* node) : tree_(std::move(tree)), node_(node) {}
  virtual ~LogSectionHandle() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<ILogStream, ILogSectionSnapshot>(this, iid, ppv);
  }

  void FinalRelease() {
    std::lock_guard lock(tree_->mutex);
    node_->closed = true;
  }

  HRESULT CreateSubStream(const YString& name, int32_t flags, ILogStream** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    LogNode* child = nullptr;
    {
      std::lock_guard lock(tree_->mutex);
      auto node = std::make_unique<LogNode>();
      node->parent = node_;
      node->name = name;
      node->flags = flags;
      child = node.get();
      node_->children.push_back(std::move(node));
    }
    return Make(tree_, child, out);
  }

  HRESULT Message(const YString& text, int32_t kind, IPropertyObjectSet*, IUnknown*, int32_t code,
                  IPropertyObject*) override {
    std::shared_ptr<const TLogLineObserver> observer;
    std::vector<YString> path;
    {
      std::lock_guard lock(tree_->mutex);
      node_->Add({kind, text, code});
      observer = tree_->observer;
      if (observer) path = PathOf(node_);
    }
    // Outside the lock: the observer may write to the log itself.
    if (observer) (*observer)(path, TLogLine{kind, text, code});
    return S_OK;
  }

  HRESULT SetStreamCode(int32_t code) override {
    std::lock_guard lock(tree_->mutex);
    node_->stream_code = code;
    return S_OK;
  }

  HRESULT SetStreamEngineSession(IUnknown* session) override {
    std::lock_guard lock(tree_->mutex);
    node_->tied_to_session = session != nullptr;
    return S_OK;
  }

  void SetObserver(TLogLineObserver observer) override {
    std::lock_guard lock(tree_->mutex);
    tree_->observer = observer ? std::make_shared<const TLogLineObserver>(std::move(observer)) : nullptr;
  }

  void SetLineLimit(size_t max_lines, size_t max_errors) override {
    std::lock_guard lock(tree_->mutex);
    // Room for the count of dropped lines and at least one line beside it.
    node_->line_limit = max_lines == 0 ? 0 : std::max<size_t>(max_lines, 2);
    node_->error_limit = max_lines == 0 ? 0 : max_errors;
    node_->errors = 0;
    for (const TLogLine& line : node_->lines) node_->errors += node_->Apart(line) ? 1 : 0;
  }

  void Snapshot(TLogSection* out) override {
    std::lock_guard lock(tree_->mutex);
    CopySection(*node_, out);
  }

  static HRESULT Make(std::shared_ptr<LogTree> tree, LogNode* node, ILogStream** out) {
    TComObject<LogSectionHandle>* handle = nullptr;
    HRESULT hr = TComObject<LogSectionHandle>::Create(&handle, std::move(tree), node);
    *out = handle;
    return hr;
  }

 private:
  std::shared_ptr<LogTree> tree_;
  LogNode* node_;
};

}  // namespace

HRESULT KVCoCreateLog(const YString& name, ILogStream** out) {
  if (out == nullptr) return E_POINTER;
  auto tree = std::make_shared<LogTree>();
  tree->root.name = name;
  LogNode* root = &tree->root;
  return LogSectionHandle::Make(std::move(tree), root, out);
}

HRESULT KVCoGetLogSection(ILogStream* stream, TLogSection* out) {
  if (stream == nullptr || out == nullptr) return E_POINTER;
  ComPtr<ILogSectionSnapshot> section;
  if (FAILED(stream->QueryInterface(IID_OF(ILogSectionSnapshot), section.AsVoidOut())) || !section)
    return E_NOINTERFACE;
  section->Snapshot(out);
  return S_OK;
}

HRESULT KVSetLogLineObserver(ILogStream* log, TLogLineObserver observer) {
  if (log == nullptr) return E_POINTER;
  ComPtr<ILogSectionSnapshot> section;
  if (FAILED(log->QueryInterface(IID_OF(ILogSectionSnapshot), section.AsVoidOut())) || !section) return E_NOINTERFACE;
  section->SetObserver(std::move(observer));
  return S_OK;
}

HRESULT KVSetLogSectionLineLimit(ILogStream* stream, size_t max_lines, size_t max_errors) {
  if (stream == nullptr) return E_POINTER;
  ComPtr<ILogSectionSnapshot> section;
  if (FAILED(stream->QueryInterface(IID_OF(ILogSectionSnapshot), section.AsVoidOut())) || !section)
    return E_NOINTERFACE;
  section->SetLineLimit(max_lines, max_errors);
  return S_OK;
}

TComLogStream::TComLogStream(ILogStream* parent, const YString& name, int32_t flags) {
  if (parent == nullptr) return;
  ILogStream* child = nullptr;
  if (SUCCEEDED(parent->CreateSubStream(name, flags, &child))) stream_ = ComPtr<ILogStream>::Adopt(child);
}

HRESULT TComLogStream::Message(const YString& text, int32_t kind, IPropertyObjectSet* objects, IUnknown* error_info,
                               int32_t code, IPropertyObject* object) const {
  return stream_ ? stream_->Message(text, kind, objects, error_info, code, object) : S_FALSE;
}

HRESULT TComLogStream::SetStreamCode(int32_t code) const { return stream_ ? stream_->SetStreamCode(code) : S_FALSE; }

HRESULT TComLogStream::SetStreamEngineSession(IUnknown* session) const {
  return stream_ ? stream_->SetStreamEngineSession(session) : S_FALSE;
}
