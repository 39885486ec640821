// Any bytes as reports.yff: reading them must end without a fault; what was
// read, written whole and read again must be the same reports (names,
// formats, command ids, items, option values, opaque items' values). The
// engines are those of the test report-engine module, registered in a
// registry of the run's own, as the host reaches them.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/stored_value.h"
#include "reports/command/user_reports.h"

namespace {

// The scratch folder, made once by LLVMFuzzerInitialize; each input overwrites reports.yff in it.
std::string g_dir;

// Aborts instead of returning, so that the fuzzer sees a crash and keeps the input that led to it.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_reports_file: %s\n", what.c_str());
  std::abort();
}

// Asks by position until the answer is something other than S_OK, so S_FALSE ends the list as an
// error does.
std::vector<int32_t> PropertyIds(IPropertyObject* options) {
  std::vector<int32_t> ids;
  int32_t id = 0;
  for (uint32_t i = 0; options->GetMapFactory()->EnumerateProp(i, &id) == S_OK; ++i) ids.push_back(id);
  return ids;
}

// The kinds are compared first, because an opaque item is judged by its stored values and only the
// others have an engine to ask for options.
void ExpectSameItem(const TReportItem& a, const TReportItem& b, const std::string& where) {
  if (a.class_id != b.class_id || a.IsOpaque() != b.IsOpaque()) Fail(where + ": class or kind changed");
  if (a.IsOpaque()) {
    if (a.opaque_values != b.opaque_values) Fail(where + ": an opaque item's values changed");
    return;
  }
  ComPtr<IPropertyObject> oa, ob;
  a.engine->QueryInterface(IID_OF(IPropertyObject), oa.AsVoidOut());
  b.engine->QueryInterface(IID_OF(IPropertyObject), ob.AsVoidOut());
  // True when just one of the two has options.
  if (!oa != !ob) Fail(where + ": options appeared or went");
  if (!oa) return;
  for (int32_t id : PropertyIds(oa.Get())) {
    TStoredBinValue va, vb;
    // An option that cannot be read on either side counts as unchanged, whatever the two error
    // codes are.
    const HRESULT ha = oa->get_Value(id, &va, 0), hb = ob->get_Value(id, &vb, 0);
    if (FAILED(ha) != FAILED(hb) || (SUCCEEDED(ha) && !va.SameAs(vb)))
      Fail(where + ": option " + std::to_string(id) + " changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kvfuzzreports-XXXXXX";
  // mkdtemp writes the folder's real name over the X's, so the template has to be a writable
  // array.
  if (mkdtemp(tmpl) == nullptr) Fail("no scratch folder");
  g_dir = tmpl;
  // The registry file is set before the module is registered, so that the registration goes into
  // the scratch registry.
  if (kv::SetRegistryFile(g_dir + "/registry.reg") != S_OK) Fail("no registry");
  if (kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/kvtest_reportengines.so") != S_OK)
    Fail(kv::LastLoaderError());
  // g_dir was constructed before this handler is registered, so it still exists when the handler
  // runs at exit.
  std::atexit([] { std::filesystem::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = g_dir + "/reports.yff", again = g_dir + "/again.yff";
  {
    FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr) return 0;
    // An empty input still leaves an empty file to read.
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::vector<TUserReport> reports;
  // The result is ignored on purpose: input bytes may well be damaged, and whatever reports came
  // out go through the round trip.
  ReadUserReports(input, reports);
  // Takes away the last input's file, so that an old result cannot be read back as the new one.
  std::filesystem::remove(again);
  if (HRESULT hr = WriteUserReports(again, reports); hr != S_OK) Fail("reports read could not be written back");
  std::vector<TUserReport> back;
  // A failed read is let pass when there were no reports to write; the size test below still wants
  // an empty list then.
  if (FAILED(ReadUserReports(again, back)) && !reports.empty()) Fail("written reports could not be read");
  // Has to come before the loop, which uses the positions of `reports` to index `back`.
  if (back.size() != reports.size()) Fail("the number of reports changed");
  for (size_t i = 0; i < reports.size(); ++i) {
    const TUserReport &a = reports[i], &b = back[i];
    if (a.name != b.name || a.output_format != b.output_format || a.command_id != b.command_id)
      Fail("report " + std::to_string(i) + " changed");
    if (a.items.size() != b.items.size()) Fail("report " + std::to_string(i) + " lost or gained items");
    for (size_t k = 0; k < a.items.size(); ++k)
      ExpectSameItem(a.items[k], b.items[k], "report " + std::to_string(i) + " item " + std::to_string(k));
  }
  return 0;
}
