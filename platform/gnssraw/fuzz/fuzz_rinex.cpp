// Any bytes as an observation file and, after the first NUL byte, a
// navigation file: reading, the record fill and both writers must end
// without a fault, and what the writer wrote must read back to the same
// epochs and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/gnssraw/rinex_writer.h"

namespace {

using namespace kv::gnssraw;

void Require(bool condition) {
  if (!condition) std::abort();
}

void RoundTrip(const RinexStore& store, const std::string& written) {
  const StoreOutcome back = BuildRinexStore({{"written", written}, {}});
  Require(back.store != nullptr);
  Require(back.store->epochs.size() == store.epochs.size());
  for (std::size_t e = 0; e < store.epochs.size(); ++e) {
    const Epoch& a = store.epochs[e];
    const Epoch& b = back.store->epochs[e];
    Require(a.time == b.time);
    const auto sa = store.SatellitesOf(a);
    const auto sb = back.store->SatellitesOf(b);
    Require(sa.size() == sb.size());
    for (std::size_t s = 0; s < sa.size(); ++s) {
      Require(sa[s].code == sb[s].code);
      const auto va = store.ValuesOf(sa[s]);
      const auto vb = back.store->ValuesOf(sb[s]);
      Require(va.size() == vb.size());
      for (std::size_t k = 0; k < va.size(); ++k)
        Require(va[k].present == vb[k].present && va[k].thousandths == vb[k].thousandths &&
                va[k].lossOfLock == vb[k].lossOfLock && va[k].strength == vb[k].strength);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  RinexSource source{{"fuzz.obs", input.substr(0, split)}, {}};
  if (split != std::string::npos) source.navigation.push_back({"fuzz.nav", input.substr(split + 1)});
  const StoreOutcome outcome = BuildRinexStore(source);
  if (!outcome.store) return 0;
  const RinexStore& store = *outcome.store;

  const TimeWindow everything{{INT64_MIN, 0}, {INT64_MAX, 0}};
  const uint32_t count = CountEpochs(store, everything);
  std::vector<uint8_t> record(record::kSize);
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    Require(ReadEpochs(store, everything, i, 1, 24, 7, record.data()) == ReadResult::Ok);
    Require(ReadEpochs(store, everything, i, 1, size % 25, size % 8, record.data()) == ReadResult::Ok);
  }
  SatelliteMask(store, everything, 0);
  SatelliteMask(store, everything, 128);

  const ExportWindow all[] = {{everything, {}}};
  RoundTrip(store, WriteObservationText(store, all, {}));
  const ExportWindow some[] = {{everything, [](std::size_t epoch, uint8_t code) { return (epoch + code) % 3 == 0; }}};
  ObservationExportOptions codeOnly;
  codeOnly.codeOnly = true;
  codeOnly.markerName = "FUZZ";
  BuildRinexStore({{"code", WriteObservationText(store, some, codeOnly)}, {}});
  for (const NavigationText& nav : WriteNavigationTexts(store)) {
    const StoreOutcome back = BuildRinexStore({{"o", source.observation.text}, {{"n" + nav.suffix, nav.text}}});
    Require(back.store && back.store->navigation.size() == 1);
  }
  return 0;
}
