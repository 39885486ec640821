#include "tools/kvhost/registry_commands.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registrar.h"
#include "platform/com/registry.h"

namespace kvhost {

namespace {

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
  return buf;
}

void ReportFailure(HRESULT hr, const std::string& what, std::ostream& err) {
  err << "kvhost: " << what << " failed: " << Hex(hr) << "\n";
  for (const std::string& detail : {kv::LastLoaderError(), kv::LastRegistrarError(), kv::LastRegistryError()})
    if (!detail.empty()) err << "  " << detail << "\n";
}

}  // namespace

std::string DefaultRegistryFile() {
  if (const char* env = std::getenv("KV_REGISTRY"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/korvel/registry.reg";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.local/share/korvel/registry.reg";
}

HRESULT RegisterModule(const std::string& path, bool do_register, std::ostream& err) {
  HRESULT hr = kv::RegisterComModule(path, do_register);
  if (FAILED(hr)) {
    // Only a load or a missing entry leaves the loader's own text.
    const bool loader_said = hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL;
    ReportFailure(hr, (do_register ? "registering " : "unregistering ") + path +
                          (loader_said ? ": " + kv::LastLoaderError() : std::string()), err);
  }
  return hr;
}

HRESULT ListRegistry(const std::string* category, std::ostream& out, std::ostream& err) {
  kv::KeyTree t;
  HRESULT hr = kv::ReadRegistry(&t);
  if (FAILED(hr)) {
    ReportFailure(hr, "reading the registry", err);
    return hr;
  }
  std::set<CLSID> wanted;
  if (category) {
    auto catid = kv::GuidFromText(*category);
    if (!catid) {
      err << "kvhost: not a category id: " << *category << "\n";
      return E_INVALIDARG;
    }
    std::vector<CLSID> classes;
    hr = kv::ClassesOfCategory(*catid, &classes);
    if (FAILED(hr)) {
      ReportFailure(hr, "reading categories", err);
      return hr;
    }
    wanted.insert(classes.begin(), classes.end());
  }
  std::set<std::string> modules;
  std::map<std::string, std::vector<std::string>> by_category;  // category -> "class progid"
  std::vector<std::string> class_lines;
  for (const auto& name : t.SubKeys("CLSID")) {
    auto clsid = kv::GuidFromText(name);
    if (!clsid || (category && !wanted.count(*clsid))) continue;
    const std::string key = "CLSID\\" + name;
    std::string path = t.GetText(key + "\\InprocServer32").value_or("");
    std::string progid = t.GetText(key + "\\ProgID").value_or("-");
    if (!path.empty()) modules.insert(path);
    class_lines.push_back("  " + progid + "  " + kv::GuidToText(*clsid) + "  " + (path.empty() ? "-" : path));
    for (const auto& cat : t.SubKeys(key + "\\Implemented Categories"))
      by_category[cat].push_back(kv::GuidToText(*clsid) + "  " + progid);
  }
  out << "Modules:\n";
  for (const auto& m : modules) out << "  " << m << "\n";
  out << "Classes:\n";
  for (const auto& line : class_lines) out << line << "\n";
  out << "Categories:\n";
  for (const auto& [cat, members] : by_category) {
    if (category && kv::GuidFromText(cat) != kv::GuidFromText(*category)) continue;
    out << "  " << cat << "\n";
    for (const auto& m : members) out << "    " << m << "\n";
  }
  return S_OK;
}

}  // namespace kvhost
