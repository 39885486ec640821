// What the epoch view tests share: the module's strings, a host
// environment with its object model, a fresh settings state, a parent
// window that frees the lists' row data as the view's splitter does, an
// occupation imported from a sample RINEX file, and records made by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "epochgrid/epoch_lists.h"
#include "epochgrid/epoch_record.h"
#include "platform/framework/property_object.h"

namespace epochgrid::testing {

// A window that owns the lists of a test: it frees their rows' data when
// they delete rows, and destroys them before it goes.
class PaneParent {
 public:
  PaneParent();
  ~PaneParent();
  HWND Hwnd() const { return hwnd_; }
  void CreateList(CEpochListBase& list, bool epochs);

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  HWND hwnd_ = nullptr;
};

class EpochGridTest : public ::testing::Test {
 protected:
  EpochGridTest();
  ~EpochGridTest() override;

  ComPtr<IPropertyObject> NewObject(REFCLSID clsid);
  // A job holding the GPS occupation imported from samples/gnss/<name>.
  ComPtr<IPropertyObject> ImportOccupation(const std::string& name);
  // A new options object (what an epoch view command carries).
  ComPtr<IPropertyObject> NewOptions();
  // Runs the posted messages of this thread.
  void Pump();

  ComPtr<IUnknown> env;
  std::vector<ComPtr<IPropertyObject>> made;
};

// A record with `satellites` satellites (codes and elevations given) and,
// for each, the listed signal flags (0x0080 is set between them).
struct SignalSpec {
  uint16_t flags;
  double pseudorange = 0;
  double phase = 0;
  uint8_t snr = 0;
};
struct SatelliteSpec {
  uint8_t code;
  uint8_t elevation = 99;
  std::vector<SignalSpec> signals;
};
std::unique_ptr<TRawEpochRecord> MakeRecord(uint32_t seconds, uint16_t milliseconds,
                                            const std::vector<SatelliteSpec>& satellites, uint16_t solution_flags = 0);

// The rows of a list as it shows them: one text per shown column, in the
// shown order.
std::vector<std::vector<std::string>> ShownRows(CEpochListBase& list);
std::vector<std::string> ShownTitles(CEpochListBase& list);

}  // namespace epochgrid::testing
