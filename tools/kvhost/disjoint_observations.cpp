#include "tools/kvhost/disjoint_observations.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/objects/host_classes.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/occupation_spans.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

// The span that decides whether two occupations pair is from its first
// epoch to the end of its last (kOccupationSpanStart, kOccupationSpanEnd).
constexpr int32_t kOccupationFileRecord = 51;  // the record of the file it came from

struct Span {
  int64_t start = 0;
  int64_t end = 0;
  bool Overlaps(const Span& other) const { return start < other.end && other.start < end; }
};

// The occupations of one file: those of one source record, or one
// occupation that has none (brought by an exchange file).
struct FileSpans {
  IPropertyObject* key = nullptr;
  std::string name;
  bool imported_now = false;
  std::vector<Span> spans;

  bool Overlaps(const FileSpans& other) const {
    for (const Span& a : spans)
      for (const Span& b : other.spans)
        if (a.Overlaps(b)) return true;
    return false;
  }
  // "2005-04-02 00:00:00 to 2005-04-02 00:30:00 GPS": from its first start
  // to its last end, to the nearest second (a receiver's clock may put its
  // epochs a few milliseconds before the second).
  std::string Text() const {
    int64_t first = spans.front().start, last = spans.front().end;
    for (const Span& s : spans) first = std::min(first, s.start), last = std::max(last, s.end);
    return GpsTimeText(first) + " to " + GpsTimeText(last) + " GPS";
  }
};

// The job's files with GPS occupations, in the order the job holds them.
std::vector<FileSpans> FilesOf(IPropertyObject* job, const std::set<IPropertyObject*>& before,
                               const FilesAsGiven& given) {
  std::vector<FileSpans> files;
  for (const auto& occupation : MembersOf(job)) {
    if (occupation->is_CLSID(CLSID_HostGpsOccupation) != S_OK) continue;
    const std::optional<int64_t> start = OccupationTime(occupation.Get(), kOccupationSpanStart);
    const std::optional<int64_t> end = OccupationTime(occupation.Get(), kOccupationSpanEnd);
    if (!start || !end || *start >= *end) continue;
    ComPtr<IPropertyObject> source;
    occupation->get_Object(kOccupationFileRecord, &source, 0);
    IPropertyObject* key = source ? source.Get() : occupation.Get();
    auto file = std::find_if(files.begin(), files.end(), [&](const FileSpans& f) { return f.key == key; });
    if (file == files.end()) {
      files.push_back({key, source ? FileNamed(key, given) : TextOf(key, kPropName),
                       source && before.count(occupation.Get()) == 0, {}});
      file = files.end() - 1;
    }
    file->spans.push_back({*start, *end});
  }
  return files;
}

}  // namespace

void WarnOfFilesSharingNoTime(IPropertyObject* job, const std::set<IPropertyObject*>& before,
                              const FilesAsGiven& given, std::ostream& err) {
  constexpr size_t kFilesShown = 3;
  const std::vector<FileSpans> files = FilesOf(job, before, given);
  std::set<IPropertyObject*> warned;
  for (const FileSpans& file : files) {
    if (!file.imported_now) continue;
    std::vector<const FileSpans*> others;
    bool overlaps = false;
    for (const FileSpans& other : files) {
      if (other.key == file.key) continue;
      if (file.Overlaps(other)) {
        overlaps = true;
        break;
      }
      // A file warned of already named this one with it.
      if (warned.count(other.key) == 0) others.push_back(&other);
    }
    if (overlaps || others.empty()) continue;
    warned.insert(file.key);
    std::string shown;
    for (size_t i = 0; i < others.size() && i < kFilesShown; ++i)
      shown += (i == 0 ? "" : ", ") + others[i]->name + " (" + others[i]->Text() + ")";
    if (others.size() > kFilesShown) shown += ", ...";
    WarnOfRun(err, file.name + ": no vector can be made with it: its observations (" + file.Text() +
                       ") share no time with those of " + shown);
  }
}

}  // namespace kvhost
