#include "tools/kvhost/private_output.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <vector>

#include "platform/com/loader.h"
#include "platform/com/temp_names.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/new_file.h"
#include "platform/xml/file_replace.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace fs = std::filesystem;

namespace {

fs::path FolderOf(const std::string& file) {
  const fs::path folder = fs::path(file).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// The system's own words for what went wrong ("File name too long").
HRESULT FromErrno(int error) { return HResultOfErrno(error); }

}  // namespace

PrivateOutput::~PrivateOutput() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  ForgetFolderOnStop(folder_);
}

HRESULT PrivateOutput::Make(const std::string& file, const std::string& what, std::ostream& err) {
  target_ = file;
  const std::string name = fs::path(file).filename().string();
  // ".kvhost-", the name and "-XXXXXX" fit a file name whatever FILE is
  // called; the file keeps its whole name inside.
  std::string pattern = (FolderOf(file) / (".kvhost-" + kv::NameForTemporary(name, 15) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const HRESULT hr = FromErrno(errno);
    ReportFailure(err, file, what, "cannot make a folder beside it: " + ReasonOf(hr), hr);
    return hr;
  }
  folder_ = pattern;
  RemoveFolderOnStop(folder_);
  private_file_ = (fs::path(folder_) / name).string();
  return S_OK;
}

HRESULT PrivateOutput::Publish(bool force, const std::string& what, std::ostream& err) {
  const fs::path into = FolderOf(target_);
  const std::string main_name = fs::path(target_).filename().string();
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename());
  if (ec) {
    const HRESULT hr = FromErrno(ec.value());
    ReportFailure(err, folder_, what, hr);
    return hr;
  }
  // The icons first, the file that refers to them last.
  std::sort(names.begin(), names.end());
  std::stable_partition(names.begin(), names.end(), [&](const std::string& n) { return n != main_name; });
  if (!force)
    for (const std::string& name : names)
      if (fs::symlink_status(into / name, ec).type() != fs::file_type::not_found) {
        ReportFailure(err, (into / name).string(), what, "the file exists; give --force to replace it",
                      STG_E_FILEALREADYEXISTS);
        return STG_E_FILEALREADYEXISTS;
      }
  std::vector<fs::path> moved;
  for (const std::string& name : names) {
    const fs::path from = fs::path(folder_) / name, to = into / name;
    // Without --force a file that appeared meanwhile is not replaced either;
    // with it, a file is replaced as every save replaces one (a link is
    // followed to the file it names, which keeps its mode).
    std::string why;
    const int error =
        force ? kv::xml::ReplaceWithFile(from, to, &why) : kvshell::PublishWithoutReplacing(from, to);
    if (error == 0) {
      // Taken back by the file it is, should a later one fail: a link the
      // user made stays.
      moved.push_back(force ? fs::path(kv::xml::FindReplacedFile(to).path) : to);
      continue;
    }
    // What was moved of this export goes again: no half output stays.
    for (const fs::path& path : moved) fs::remove(path, ec);
    if (error == EEXIST) {
      ReportFailure(err, to.string(), what, "the file exists; give --force to replace it", STG_E_FILEALREADYEXISTS);
      return STG_E_FILEALREADYEXISTS;
    }
    const HRESULT hr = FromErrno(error);
    if (why.empty()) ReportFailure(err, to.string(), what, hr);
    else ReportFailure(err, to.string(), what, why, hr);
    return hr;
  }
  return S_OK;
}

namespace {

// The exports kvhost knows to write one file and nothing beside it.
constexpr const char* kExportsWithoutIcons[] = {"Korvel.ExchangeXMLExport", "Korvel.XMLDumpExportFilter",
                                                "Korvel.KVProjectExportFilter"};

// The class a filter's name (with or without its version) stands for.
std::optional<CLSID> FilterClassOf(const std::string& progid) {
  CLSID clsid{};
  if (SUCCEEDED(CLSIDFromProgID(progid.c_str(), &clsid))) return clsid;
  return HostFilterClassOfProgID(progid);
}

// The names of the icons each KML export writes beside its file; none for
// the exports that write no icon; a filter kvhost does not know may write
// any of them.
std::optional<std::regex> IconNamesOf(const std::string& progid) {
  const std::optional<CLSID> filter = FilterClassOf(progid);
  const auto is = [&](const char* known) { return filter && FilterClassOf(known) == filter; };
  if (is("Korvel.KmlExport")) return std::regex("[0-9]+\\.png");
  if (is("Korvel.KmlMapExport")) return std::regex("(point|ray)[0-9]+\\.png");
  if (HostFilterClassOfProgID(progid) || std::any_of(std::begin(kExportsWithoutIcons), std::end(kExportsWithoutIcons), is))
    return std::nullopt;
  return std::regex("(point|ray)?[0-9]+\\.png");
}

}  // namespace

bool MayWriteIconsBeside(const std::string& file, const std::string& progid, bool force, const std::string& what,
                         std::ostream& err) {
  if (force) return true;
  const std::optional<std::regex> icons = IconNamesOf(progid);
  if (!icons) return true;
  const std::regex& icon = *icons;
  std::error_code ec;
  std::vector<std::string> taken;
  for (fs::directory_iterator it(FolderOf(file), ec), end; !ec && it != end; it.increment(ec))
    if (std::regex_match(it->path().filename().string(), icon)) taken.push_back(it->path().string());
  if (taken.empty()) return true;
  std::sort(taken.begin(), taken.end());
  ReportFailure(err, taken.front(), what,
                "the file exists and may be one of the icons the export writes beside " +
                    fs::path(file).filename().string() + " (" +
                    (progid.rfind("Korvel.KmlExport", 0) == 0      ? "N.png"
                     : progid.rfind("Korvel.KmlMapExport", 0) == 0 ? "pointN.png, rayN.png"
                                                                   : "N.png, pointN.png, rayN.png") +
                    (taken.size() > 1 ? "; " + std::to_string(taken.size()) + " such files are there" : "") +
                    "); give --force to replace them",
                STG_E_FILEALREADYEXISTS);
  return false;
}

}  // namespace kvhost
