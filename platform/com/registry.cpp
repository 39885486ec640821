/*
 * Keeps one process-wide key tree behind a mutex and hands it out as an immutable snapshot. Reads
 * compare the file's stamp with the one cached and load the file again only when they differ;
 * updates run a callback on a tree of its own and publish the result as a new snapshot. With an
 * empty path the snapshot itself is the registry. Failure text goes to a per-thread string that
 * success does not clear, so it means something only after a failure.
 */
#include "platform/com/registry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/keystore/key_tree_file.h"

namespace kv {

namespace {

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  off_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// A failed stat leaves the default stamp, so two failed looks compare equal.
FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    s.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
  }
  return s;
}

struct Registry {
  std::mutex mutex;
  bool configured = false;
  std::string path;
  // The in-memory registry, or the cache of the file; replaced, never
  // changed in place, as readers may still hold it.
  std::shared_ptr<const KeyTree> tree = std::make_shared<const KeyTree>();
  std::optional<FileStamp> cached;  // which file state `tree` mirrors
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // lives until exit; modules may read it from exit handlers
  return *r;
}

thread_local std::string t_last_error;

// The caller holds the mutex. The environment is read once at most; SetRegistryFile sets the same
// flag, so the variable cannot override its path.
void ConfigureLocked(Registry& r) {
  if (r.configured) return;
  r.configured = true;
  if (const char* env = std::getenv("KV_REGISTRY")) r.path = env;
}

}  // namespace

HRESULT SetRegistryFile(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.configured = true;
  r.path = path;
  r.tree = std::make_shared<const KeyTree>();
  r.cached.reset();
  return S_OK;
}

std::string GetRegistryFile() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  ConfigureLocked(r);
  return r.path;
}

HRESULT ReadRegistry(KeyTree* out) {
  if (!out) return E_POINTER;
  std::shared_ptr<const KeyTree> tree;
  const HRESULT hr = ReadRegistry(&tree);
  // The copy is made after the lock is released; the shared pointer keeps the snapshot alive
  // meanwhile.
  if (SUCCEEDED(hr)) *out = *tree;
  return hr;
}

HRESULT ReadRegistry(std::shared_ptr<const KeyTree>* out) {
  if (!out) return E_POINTER;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  ConfigureLocked(r);
  if (!r.path.empty()) {
    // Stamped before loading: if the file changes in between, the older stamp is kept and the next
    // read loads again.
    FileStamp now = StampOf(r.path);
    if (!r.cached || !(*r.cached == now)) {
      KeyTree loaded;
      std::string error;
      if (!LoadKeyTreeFile(r.path, &loaded, &error)) {
        t_last_error = error;
        return REGDB_E_READREGDB;
      }
      r.tree = std::make_shared<const KeyTree>(std::move(loaded));
      r.cached = now;
    }
  }
  *out = r.tree;
  return S_OK;
}

// The mutex is held while `change` runs and is not recursive, so `change` must not call back into
// the functions here that lock it.
HRESULT UpdateRegistry(const std::function<HRESULT(KeyTree&)>& change) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  ConfigureLocked(r);
  HRESULT result = S_OK;
  if (r.path.empty()) {
    KeyTree copy = *r.tree;
    result = change(copy);
    if (SUCCEEDED(result)) r.tree = std::make_shared<const KeyTree>(std::move(copy));
    return result;
  }
  std::string error;
  KeyTree after;
  bool ok = UpdateKeyTreeFile(
      r.path,
      [&](KeyTree& t) {
        result = change(t);
        return SUCCEEDED(result);
      },
      &after, &error);
  if (!ok) {
    t_last_error = error;
    r.cached.reset();
    // The message text picks the code: one containing "line " counts as a read failure, anything
    // else as a write failure.
    return error.find("line ") != std::string::npos ? REGDB_E_READREGDB : REGDB_E_WRITEREGDB;
  }
  r.tree = std::make_shared<const KeyTree>(std::move(after));
  r.cached = StampOf(r.path);
  return result;
}

HRESULT RegistryDeleteKeyIfNoSubkeys(const std::string& path) {
  // Check and deletion share one update, so no subkey can be added between them. A missing key is
  // no error.
  return UpdateRegistry([&](KeyTree& t) {
    if (t.KeyExists(path) && t.SubKeys(path).empty()) t.DeleteKey(path);
    return S_OK;
  });
}

std::string LastRegistryError() { return t_last_error; }

}  // namespace kv
