/*
 * Builds the surroundings the epoch view tests run in and reads back what the lists show. The
 * fixture's constructor registers resources and host classes and sets up an environment, an empty
 * settings store and a virtual clock; its destructor undoes the last two after destroying the
 * objects collected in made. PaneParent stands in for the splitter: lists created through it are
 * noted in a map shared by all instances, and its window procedure uses that map to choose how a
 * deleted row's data is freed. MakeRecord writes raw records by offset, without a file.
 */
#include "epochgrid/tests/epochgrid_test_support.h"

#include <filesystem>
#include <map>

#include "epochgrid/epoch_grid_options.h"
#include "platform/framework/options_store.h"
#include "platform/regkeys/setting_section.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/framework/environment.h"
#include "platform/framework/execution_context.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_rinex_import.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace epochgrid::testing {

namespace {
// Which pane each list window is.
std::map<HWND, bool>& PaneKinds() {
  static std::map<HWND, bool> kinds;
  return kinds;
}

// Makes the options an object that can be created alone, without a command around it.
class StandaloneOptions : public TComObjectRoot, public TEpochGridOptions {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
};
}  // namespace

PaneParent::PaneParent() { hwnd_ = CreateWindow(nullptr, "panes", WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0, &Proc); }

// Destroying the window also destroys its child lists. The notifications for their rows still
// arrive at Proc, which frees the data. A test may have destroyed the window itself, hence the
// check.
PaneParent::~PaneParent() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void PaneParent::CreateList(CEpochListBase& list, bool epochs) {
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(), hwnd_, epochs ? 1 : 2));
  list.SetExtendedStyle(0x31, 0x31);
  // The handle exists only after Create, so the kind is noted here, before the caller can add
  // rows. Create gets its assertion inside this helper, so a failure ends the helper but not the
  // calling test.
  PaneKinds()[list.GetSafeHwnd()] = epochs;
}

LRESULT PaneParent::Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NOTIFY) {
    // NMLISTVIEW begins with an NMHDR, so the same lparam can be read first as the header and,
    // once the code is known, as the full structure.
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == LVN_DELETEITEM) {
      const auto* info = reinterpret_cast<const NMLISTVIEW*>(lparam);
      // The two lists keep different row data behind lParam, and each kind needs its own free
      // function. A window missing from the map reads as false, the contents kind, so an epochs
      // list must be made with CreateList.
      if (PaneKinds()[hdr->hwndFrom]) {
        FreeEpochRowData(info->lParam);
      } else {
        FreeContentsRowData(info->lParam);
      }
      return 1;
    }
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

EpochGridTest::EpochGridTest() {
  RegisterModuleResources(GetModuleInstance(), KvModuleResources());
  RegisterHostObjectModel();
  KVCoCreateHostEnvironment(nullptr, nullptr, &env);
  // A fresh settings store: no layout of an earlier test counts.
  ComPtr<IOptionsStore> settings;
  KVCoCreateOptionsStore(&settings);
  KVSetSettingsStore(settings.Get());
  kvui::SetClock(std::make_shared<kvui::VirtualClock>());
}

EpochGridTest::~EpochGridTest() {
  // Posted messages run while the objects they may concern still exist; after that the objects are
  // destroyed, and the clock and settings store go last.
  Pump();
  for (auto& o : made) o->DestroyObject(false, nullptr);
  kvui::SetClock(nullptr);
  KVSetSettingsStore(nullptr);
}

// Runs until the queue is empty, so messages posted by a handler during the loop are dispatched as
// well.
void EpochGridTest::Pump() {
  MSG msg;
  while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(&msg);
}

ComPtr<IPropertyObject> EpochGridTest::NewObject(REFCLSID clsid) {
  ComPtr<IPropertyObject> o;
  EXPECT_EQ(KVCoGetNewObj(clsid, env.Get(), &o), S_OK);
  if (o) made.push_back(o);
  return o;
}

ComPtr<IPropertyObject> EpochGridTest::ImportOccupation(const std::string& name) {
  auto job = NewObject(CLSID_HostJob);
  const std::filesystem::path path = std::filesystem::path(KV_SAMPLES_DIR) / "gnss" / name;
  kv::gnssraw::RinexSource source;
  std::string error;
  EXPECT_TRUE(ReadRinexFiles(path, NavigationFilesBeside(path), &source, &error)) << error;
  POExecutionContext context;
  context.Init("Import", env.Get(), true);
  RinexImportResult result;
  const HRESULT hr = ImportRinexSource(job.Get(), env.Get(), source, &context, &result);
  // Commits only a successful import. The context is released before the result is checked, so it
  // is closed in either case.
  context.Release(SUCCEEDED(hr), false);
  EXPECT_EQ(hr, S_OK) << result.refusal;
  // All occupations are noted for destruction, though just the first is returned. An import that
  // yields none returns null, which callers have to check.
  for (auto& o : result.occupations) made.push_back(o);
  if (result.source_record) made.push_back(result.source_record);
  return result.occupations.empty() ? nullptr : result.occupations.front();
}

ComPtr<IPropertyObject> EpochGridTest::NewOptions() {
  TComObject<StandaloneOptions>* object = nullptr;
  EXPECT_EQ(TComObject<StandaloneOptions>::Create(&object), S_OK);
  return ComPtr<IPropertyObject>::Adopt(object);
}

std::unique_ptr<TRawEpochRecord> MakeRecord(uint32_t seconds, uint16_t milliseconds,
                                            const std::vector<SatelliteSpec>& satellites, uint16_t solution_flags) {
  auto r = std::make_unique<TRawEpochRecord>();
  r->PrepareForRead();
  r->Put<uint32_t>(rec::kGpsSeconds, seconds);
  r->Put<uint16_t>(rec::kMilliseconds, milliseconds);
  r->Put<uint16_t>(rec::kSolutionFlags, solution_flags);
  r->bytes[rec::kSatelliteCount] = static_cast<uint8_t>(satellites.size());
  for (uint32_t i = 0; i < satellites.size() && i < rec::kMaxSatellites; ++i) {
    const size_t sat = rec::kSatellites + rec::kSatelliteSize * i;
    r->bytes[sat + rec::kSatelliteCode] = satellites[i].code;
    r->bytes[sat + rec::kElevation] = satellites[i].elevation;
    const auto& signals = satellites[i].signals;
    for (uint32_t j = 0; j < signals.size() && j < 3; ++j) {
      const size_t at = r->SignalOffset(i, j);
      uint16_t flags = signals[j].flags;
      // Marks each signal that has another after it: of two signals the first gets the bit and the
      // second does not. The bit is added here, so callers leave it out of their flags.
      if (j + 1 < signals.size()) flags |= rec::kAnotherSignalFollows;
      r->Put<uint16_t>(at + rec::kSignalFlags, flags);
      r->bytes[at + rec::kSignalToNoise] = signals[j].snr;
      r->Put<double>(at + rec::kPseudorange, signals[j].pseudorange);
      r->Put<double>(at + rec::kCarrierPhase, signals[j].phase);
    }
  }
  return r;
}

std::vector<std::string> ShownTitles(CEpochListBase& list) {
  std::vector<std::string> titles;
  // The order array leaves out hidden columns and follows the display, so position in the result
  // is not the column's index.
  for (int32_t column : list.GetColumnOrderArray()) {
    char text[260] = {0};
    LVCOLUMN c;
    c.mask = LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = sizeof text;
    list.GetColumn(column, &c);
    titles.emplace_back(text);
  }
  return titles;
}

std::vector<std::vector<std::string>> ShownRows(CEpochListBase& list) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<int32_t> order = list.GetColumnOrderArray();
  for (int32_t row = 0; row < list.GetItemCount(); ++row) {
    std::vector<std::string> cells;
    for (int32_t column : order) cells.push_back(list.GetItemText(row, column));
    rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace epochgrid::testing
