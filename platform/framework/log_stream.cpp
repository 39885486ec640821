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
  virtual void SetLineLimit(size_t max_lines) = 0;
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
  size_t line_limit = 0;  // 0: every line is kept
  uint64_t dropped = 0;   // lines that gave way to the limit; the first line says so
  std::vector<std::unique_ptr<LogNode>> children;  // stable addresses for the handles

  void Add(TLogLine line) {
    lines.push_back(std::move(line));
    if (line_limit == 0 || lines.size() <= line_limit) return;
    // A tenth at a time, so that a full section does not move its lines
    // for every new one.
    const size_t keep = line_limit - line_limit / 10;
    const size_t first = dropped == 0 ? 0 : 1;  // after the count of those dropped before
    const size_t gone = lines.size() - keep + (dropped == 0 ? 1 : 0);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                lines.begin() + static_cast<std::ptrdiff_t>(first + gone));
    dropped += gone;
    const YString note(std::to_string(dropped) + " earlier lines of this section were dropped");
    if (first == 0) {
      lines.push_front({kLogInfo, note, 0});
    } else {
      lines.front().text = note;
    }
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
  out->lines.assign(node.lines.begin(), node.lines.end());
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

  void SetLineLimit(size_t max_lines) override {
    std::lock_guard lock(tree_->mutex);
    // Room for the count of dropped lines and at least one line beside it.
    node_->line_limit = max_lines == 0 ? 0 : std::max<size_t>(max_lines, 2);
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

HRESULT KVSetLogSectionLineLimit(ILogStream* stream, size_t max_lines) {
  if (stream == nullptr) return E_POINTER;
  ComPtr<ILogSectionSnapshot> section;
  if (FAILED(stream->QueryInterface(IID_OF(ILogSectionSnapshot), section.AsVoidOut())) || !section)
    return E_NOINTERFACE;
  section->SetLineLimit(max_lines);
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
