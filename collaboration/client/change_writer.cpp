/*
 * Exports a project's changes as XML into an output folder beside the project, under a name built
 * from the current seconds. A step that fails ends the write with an empty path.
 */
#include "collaboration/client/change_writer.h"

#include <filesystem>
#include <system_error>

#include "exchangexml/export/exchange_xml_exporter.h"
#include "framework/values/typed_value.h"
#include "platform/objcore/gps_time.h"

namespace fs = std::filesystem;

std::string FreeChangeFileName(const std::string& folder, uint32_t seconds) {
  const std::string stem = (fs::path(folder) / std::to_string(seconds)).string();
  std::string name = stem + ".xml";
  std::error_code ec;
  // With 100.xml and 100.1.xml present, counter 1 is found taken and counter 2 gives 100.2.xml.
  for (uint64_t counter = 1; fs::exists(name, ec) || ec; ++counter) name = stem + "." + std::to_string(counter) + ".xml";
  return name;
}

std::string WriteChangeFile(IPropertyObject* project, IUnknown* environment) {
  if (project == nullptr) return {};
  TBinValue<YString> path;
  project->get_Value(1, &path, 0);
  if (path.Get().empty()) return {};
  const std::string folder = path.Get() + ".data/out";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A folder that already exists is no error here, so later writes pass as the first does.
  if (ec || !fs::is_directory(folder, ec)) return {};
  const std::string target = FreeChangeFileName(folder, TCurrentTime().Seconds());
  ExchangeXMLExporter exporter;
  if (exporter.ExportToFile(target, project, environment, nullptr, nullptr, true) != 0) return {};
  return target;
}
