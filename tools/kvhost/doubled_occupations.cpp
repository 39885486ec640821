/*
 * Finds GPS occupations that an import brought although the job already held one at the same
 * station and time, and warns of them. The job's own occupations are noted before the first file,
 * then each imported file is checked in turn. An occupation not yet noted counts as brought by the
 * file just imported, so a skipped or late call would credit it to the wrong file.
 */
#include "tools/kvhost/doubled_occupations.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/host/objects/host_classes.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/occupation_spans.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

struct Occupation {
  IPropertyObject* object = nullptr;
  std::string station;  // the name of the point it stands on
  int64_t start = 0;
  std::optional<int64_t> end;

  // Spans that only touch do not match: 0 to 10 and 10 to 20 fail on 10 < 10. Without an end the
  // span is its start alone, so 5 still matches 0 to 10, and equal starts match whatever the ends.
  bool SameTimeAs(const Occupation& other) const {
    const int64_t last = end.value_or(start), other_last = other.end.value_or(other.start);
    return start == other.start || (start < other_last && other.start < last);
  }
  // "3040 from 2005-04-02 00:00:00 to 2005-04-02 01:00:00 GPS", or "0759 at
  // 2005-04-02 00:00:00 GPS" without an end.
  std::string Text() const {
    return station + (end ? " from " + GpsTimeText(start) + " to " + GpsTimeText(*end) : " at " + GpsTimeText(start)) +
           " GPS";
  }
};

// The job's GPS occupations that stand on a named point and say when.
std::vector<Occupation> OccupationsOf(IPropertyObject* job) {
  std::vector<Occupation> found;
  for (const auto& o : MembersOf(job)) {
    if (o->is_CLSID(CLSID_HostGpsOccupation) != S_OK) continue;
    ComPtr<IPropertyObject> point;
    const std::optional<int64_t> start = OccupationTime(o.Get(), kOccupationStart);
    if (FAILED(o->get_Object(kOccupationStation, &point, 0)) || !point || !start) continue;
    Occupation occupation{o.Get(), TextOf(point.Get(), kPropName), *start,
                          OccupationTime(o.Get(), kOccupationEnd)};
    // An end before the start is dropped, leaving the start alone to compare and show.
    if (occupation.end && *occupation.end < occupation.start) occupation.end.reset();
    // Stations are compared by name, so occupations of unnamed points would all seem to share one.
    if (!occupation.station.empty()) found.push_back(occupation);
  }
  return found;
}

}  // namespace

void DoubledOccupations::NoteJob(IPropertyObject* job) { Note(job, ""); }

void DoubledOccupations::Note(IPropertyObject* job, const std::string& file) {
  // emplace leaves an entry already there, so an occupation keeps the first file noted for it.
  for (const auto& o : MembersOf(job))
    if (o->is_CLSID(CLSID_HostGpsOccupation) == S_OK) known_.emplace(o.Get(), file);
}

void DoubledOccupations::AfterFile(IPropertyObject* job, const std::string& file, std::ostream& err) {
  constexpr size_t kShown = 3;
  const std::vector<Occupation> occupations = OccupationsOf(job);
  std::vector<std::string> doubled;
  for (const Occupation& brought : occupations) {
    if (known_.count(brought.object) != 0) continue;
    const auto other = std::find_if(occupations.begin(), occupations.end(), [&](const Occupation& held) {
      return known_.count(held.object) != 0 && held.station == brought.station && held.SameTimeAs(brought);
    });
    if (other == occupations.end()) continue;
    const std::string& from = known_.at(other->object);
    doubled.push_back(brought.Text() + ", as " + TextOf(other->object, kPropName) + ", which " +
                      (from.empty() ? std::string("the job held already") : from + " brought earlier in this import"));
  }
  // Noted only after the comparison, which tells new occupations by their absence from known_. Two
  // doubled within one file are therefore not reported.
  Note(job, file);
  if (doubled.empty()) return;
  std::string shown;
  // With five doubled, three are shown and "; ..." follows, while the count still says 5.
  for (size_t i = 0; i < doubled.size() && i < kShown; ++i) shown += (i == 0 ? "" : "; ") + doubled[i];
  if (doubled.size() > kShown) shown += "; ...";
  const bool one = doubled.size() == 1;
  WarnOfRun(err, file + ": " + std::to_string(doubled.size()) +
                     (one ? " occupation is over the same time as an occupation of its station ("
                          : " occupations are over the same time as occupations of their stations (") +
                     shown + "); both are kept");
}

}  // namespace kvhost
