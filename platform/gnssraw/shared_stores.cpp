// One parse per text identity for the whole process: jobs reload the same
// texts, several occupations share one source, and worker threads ask for
// it at the same time.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "platform/gnssraw/rinex_store.h"

namespace kv::gnssraw {
namespace {

// Two independent 64-bit hashes over every name and text, with their
// lengths, so different sources never share a key in practice.
struct SourceKey {
  uint64_t fnv = 14695981039346656037ull;
  uint64_t std = 0;
  friend auto operator<=>(const SourceKey&, const SourceKey&) = default;
};

void Mix(SourceKey& key, std::string_view text) {
  const std::string length = std::to_string(text.size()) + ":";
  for (std::string_view part : {std::string_view(length), text})
    for (unsigned char c : part) key.fnv = (key.fnv ^ c) * 1099511628211ull;
  key.std = key.std * 31 + std::hash<std::string_view>{}(text) + text.size();
}

SourceKey KeyOf(const RinexSource& source) {
  SourceKey key;
  Mix(key, source.observation.name);
  Mix(key, source.observation.text);
  for (const NamedText& n : source.navigation) {
    Mix(key, n.name);
    Mix(key, n.text);
  }
  return key;
}

struct Entry {
  std::weak_ptr<const StoreOutcome> outcome;
  bool parsing = false;
};

std::mutex gMutex;
std::condition_variable gParsed;
std::map<SourceKey, Entry> gEntries;

}  // namespace

std::shared_ptr<const StoreOutcome> SharedRinexStore(const RinexSource& source) {
  const SourceKey key = KeyOf(source);
  std::unique_lock lock(gMutex);
  for (;;) {
    Entry& entry = gEntries[key];
    if (auto held = entry.outcome.lock()) return held;
    if (!entry.parsing) break;
    gParsed.wait(lock);
  }
  gEntries[key].parsing = true;
  lock.unlock();
  std::shared_ptr<const StoreOutcome> outcome;
  try {
    outcome = std::make_shared<const StoreOutcome>(BuildRinexStore(source));
  } catch (...) {
    lock.lock();
    gEntries[key].parsing = false;
    gParsed.notify_all();
    throw;
  }
  lock.lock();
  // Entries whose stores nobody holds any more go, so the map stays as small
  // as the set of sources in use.
  std::erase_if(gEntries, [](const auto& e) { return !e.second.parsing && e.second.outcome.expired(); });
  Entry& entry = gEntries[key];
  entry.outcome = outcome;
  entry.parsing = false;
  gParsed.notify_all();
  return outcome;
}

}  // namespace kv::gnssraw
