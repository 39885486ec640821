#include "platform/storage/saves_in_progress.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/storage/compound_file_on_disk.h"

namespace kv::storage {
namespace {

struct Saves {
  std::mutex mutex;
  std::vector<std::string> temps;
  bool abandoned = false;
};

Saves& TheSaves() {
  static Saves* saves = new Saves;  // outlives every static that may still save
  return *saves;
}

void Erase(std::vector<std::string>& temps, const std::string& temp) {
  auto it = std::find(temps.begin(), temps.end(), temp);
  if (it != temps.end()) temps.erase(it);
}

}  // namespace

HRESULT BeginSave(const std::string& temp) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  if (s.abandoned) return E_ABORT;
  s.temps.push_back(temp);
  return S_OK;
}

HRESULT FinishSave(const std::string& temp, const std::string& target) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  if (s.abandoned) return E_ABORT;
  const int rc = ::rename(temp.c_str(), target.c_str());
  const int error = errno;
  Erase(s.temps, temp);
  if (rc != 0) {
    ::unlink(temp.c_str());
    return HResultFromErrno(error);
  }
  return S_OK;
}

void ForgetSave(const std::string& temp) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  Erase(s.temps, temp);
}

void AbandonSavesInProgress() {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  s.abandoned = true;
  for (const std::string& temp : s.temps) ::unlink(temp.c_str());
  s.temps.clear();
}

}  // namespace kv::storage
