#include "platform/objcore/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_mutex;
std::string g_app_dir_override;
std::string g_user_dir_override;

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string Override(const std::string& value) {
  std::lock_guard lock(g_mutex);
  return value;
}

}  // namespace

std::string GetAppDir() {
  if (std::string folder = Override(g_app_dir_override); !folder.empty()) return folder;
  if (std::string folder = EnvOrEmpty("KV_APP_DIR"); !folder.empty()) return WithSeparator(folder);
  return WithSeparator(KV_INSTALL_PREFIX) + "share/korvel/";
}

std::string GetUserDir() {
  if (std::string folder = Override(g_user_dir_override); !folder.empty()) return folder;
  if (std::string folder = EnvOrEmpty("KV_USER_DIR"); !folder.empty()) return WithSeparator(folder);
  // XDG asks to ignore a relative data home.
  std::string data_home = EnvOrEmpty("XDG_DATA_HOME");
  if (data_home.empty() || data_home.front() != '/') data_home = HomeFolder() + "/.local/share";
  return WithSeparator(data_home) + "korvel/";
}

std::string GetAppName() { return "Korvel Tools"; }

void SetAppDir(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_app_dir_override = folder.empty() ? folder : WithSeparator(folder);
}

void SetUserDir(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_user_dir_override = folder.empty() ? folder : WithSeparator(folder);
}
