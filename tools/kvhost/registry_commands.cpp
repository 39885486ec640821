#include "tools/kvhost/registry_commands.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registrar.h"
#include "platform/com/registry.h"
#include "platform/com/type_library.h"
#include "platform/framework/commands/korvel_categories.h"
#include "tools/kvhost/failure.h"

namespace kvhost {

namespace {

struct CategoryName {
  const CATID* id;
  const char* name;
};
// The host's categories by the names their constants carry.
const CategoryName kCategoryNames[] = {
    {&CATID_KorvelClass, "KorvelClass"},
    {&CATID_KorvelObject, "KorvelObject"},
    {&CATID_KorvelFile, "KorvelFile"},
    {&CATID_KorvelCommand, "KorvelCommand"},
    {&CATID_KorvelOptions, "KorvelOptions"},
    {&CATID_KorvelImportFilter, "KorvelImportFilter"},
    {&CATID_KorvelExportFilter, "KorvelExportFilter"},
    {&CATID_KorvelReportFilter, "KorvelReportFilter"},
    {&CATID_KorvelDefaultModuleSet, "KorvelDefaultModuleSet"},
};

// Test modules are named kvtest_*.so.
bool IsTestModule(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1, 7, "kvtest_") == 0;
}

void ReportRegistryFailure(std::ostream& err, const std::string& subject, const std::string& what, HRESULT hr) {
  // The loader, the registrar and the registry keep the detail of their
  // last failure: it is the why.
  std::string reason;
  for (const std::string& detail : {kv::LastLoaderError(), kv::LastRegistrarError(), kv::LastRegistryError()})
    if (!detail.empty()) reason += (reason.empty() ? "" : "; ") + detail;
  ReportFailure(err, subject, what, reason.empty() ? ReasonOf(hr) : reason, hr);
}

std::optional<CATID> CategoryFromText(const std::string& text) {
  if (auto id = kv::GuidFromText(text)) return id;
  const std::string name = text.rfind("CATID_", 0) == 0 ? text.substr(6) : text;
  for (const CategoryName& category : kCategoryNames)
    if (name == category.name) return *category.id;
  return std::nullopt;
}

// A category by its name: the host's own, else the class that stands for
// it (a file class is the category of its filters), else its id.
std::string CategoryTitle(const std::string& id_text, const kv::KeyTree& t) {
  const auto id = kv::GuidFromText(id_text);
  if (id)
    for (const CategoryName& category : kCategoryNames)
      if (*id == *category.id) return std::string(category.name) + "  " + kv::GuidToText(*id);
  if (id)
    if (auto progid = t.GetText("CLSID\\" + kv::GuidToText(*id) + "\\ProgID"))
      return "filters of " + *progid + "  " + kv::GuidToText(*id);
  return id ? kv::GuidToText(*id) : id_text;
}

// Whether a class of the registry is served by the module file at `path`
// (the registry names modules by their full path; links are followed).
bool HasRegisteredClass(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path module = std::filesystem::canonical(path, ec);
  if (ec) return false;
  kv::KeyTree t;
  if (FAILED(kv::ReadRegistry(&t))) return true;  // cannot tell: the module's own answer stands
  for (const auto& name : t.SubKeys("CLSID")) {
    const std::string server = t.GetText("CLSID\\" + name + "\\InprocServer32").value_or("");
    if (server.empty()) continue;
    const std::filesystem::path served = std::filesystem::canonical(server, ec);
    if (!ec && served == module) return true;
  }
  return false;
}

}  // namespace

std::string DefaultRegistryFile() {
  // A relative data home is passed over, as the XDG rules ask and as the
  // user folder does.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/korvel/registry.reg";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.local/share/korvel/registry.reg";
}

HRESULT RegisterModuleCommand(const CommandContext& context, bool do_register) {
  const std::string& path = context.args.words[0];
  // A module unregisters by deleting its keys: a key that is not there
  // fails some modules with a code that tells nothing of why, and others
  // pass over it, so whether the module was registered is read beforehand.
  // A module that is not registered is not asked to unregister: it would
  // delete keys that are not there, and its failure would leave a registry
  // (and its lock) where there was none.
  const bool was_registered = do_register || HasRegisteredClass(path);
  const char* what = do_register ? "cannot register the module" : "cannot unregister the module";
  std::error_code ec;
  if (!was_registered && std::filesystem::exists(path, ec)) {
    ReportFailure(context.err, path, what, "the module is not registered", TYPE_E_REGISTRYACCESS);
    return TYPE_E_REGISTRYACCESS;
  }
  const HRESULT hr = kv::RegisterComModule(path, do_register);
  if (SUCCEEDED(hr)) return hr;
  ReportRegistryFailure(context.err, path, what, hr);
  return hr;
}

HRESULT ListRegistryCommand(const CommandContext& context) {
  std::optional<CATID> category;
  if (context.args.Has("cat")) {
    category = CategoryFromText(context.args.Value("cat"));
    if (!category) return UsageError(context, "not a category name or id: '" + context.args.Value("cat") + "'");
  }
  const bool all = context.args.Has("all");
  kv::KeyTree t;
  HRESULT hr = kv::ReadRegistry(&t);
  if (FAILED(hr)) {
    ReportRegistryFailure(context.err, "", "cannot read the registry", hr);
    return hr;
  }
  std::set<CLSID> wanted;
  if (category) {
    std::vector<CLSID> classes;
    hr = kv::ClassesOfCategory(*category, &classes);
    if (FAILED(hr)) {
      ReportRegistryFailure(context.err, "", "cannot read the categories", hr);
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
    const std::string path = t.GetText(key + "\\InprocServer32").value_or("");
    if (!all && IsTestModule(path)) continue;
    const std::string progid = t.GetText(key + "\\ProgID").value_or("-");
    if (!path.empty()) modules.insert(path);
    class_lines.push_back("  " + progid + "  " + kv::GuidToText(*clsid) + "  " + (path.empty() ? "-" : path));
    for (const auto& cat : t.SubKeys(key + "\\Implemented Categories"))
      by_category[cat].push_back(kv::GuidToText(*clsid) + "  " + progid);
  }
  std::ostream& out = context.out;
  out << "Modules:\n";
  // The registry is a file anyone may have edited: its names are shown.
  for (const auto& m : modules) out << "  " << Shown(m) << "\n";
  out << "Classes:\n";
  for (const auto& line : class_lines) out << Shown(line) << "\n";
  out << "Categories:\n";
  for (const auto& [cat, members] : by_category) {
    if (category && kv::GuidFromText(cat) != category) continue;
    out << "  " << Shown(CategoryTitle(cat, t)) << "\n";
    for (const auto& m : members) out << "    " << Shown(m) << "\n";
  }
  return S_OK;
}

}  // namespace kvhost
