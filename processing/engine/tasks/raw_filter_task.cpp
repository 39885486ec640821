#include "processing/engine/tasks/raw_filter_task.h"

#include <algorithm>

#include "framework/propobj/property_access.h"
#include "processing/engine/tasks/task_text.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropStart = 6;
constexpr int32_t kPropEnd = 7;
constexpr int32_t kPropDuration = 8;
constexpr int32_t kFileNumber = 1;

struct Entry {
  TComPropertyObject object;
  int32_t number = 0;
  YString name;
};

struct OccupationEntry : Entry {
  TGPSTimeNS duration, start;
  int32_t point = 0;  // 0: none
};

}  // namespace

TRawFilterTask WriteRawFilterTask(IPropertyObject* project, IPropertyObjectSet* group, const YString& run_folder) {
  TRawFilterTask task;
  std::vector<Entry> points;
  std::vector<OccupationEntry> occupations;
  const TComPropertyObjectSet members(group);
  for (uint32_t i = 0; i < members.count(); ++i) {
    const TComPropertyObject occupation = members.get_at(i);
    if (!occupation) continue;
    OccupationEntry entry;
    entry.object = occupation;
    entry.number = static_cast<int32_t>(occupations.size()) + 1;
    entry.name = GetPropertyString(occupation.get(), kPropName);
    entry.duration = IPropertyObject_GetTime(occupation.get(), kPropDuration);
    entry.start = IPropertyObject_GetTime(occupation.get(), kPropStart);
    if (const TComPropertyObject point = occupation.get_object(kPropPoint)) {
      // The job knows points by name, as its point map does: two point
      // objects of one name are one point of the task.
      const YString point_name = GetPropertyString(point.get(), kPropName);
      auto known = std::find_if(points.begin(), points.end(), [&](const Entry& p) { return p.name == point_name; });
      if (known == points.end()) {
        points.push_back({point, static_cast<int32_t>(points.size()) + 1, point_name});
        known = points.end() - 1;
      }
      entry.point = known->number;
    }
    occupations.push_back(entry);
    task.occupations.push_back(occupation);
  }
  std::stable_sort(points.begin(), points.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::stable_sort(occupations.begin(), occupations.end(), [](const OccupationEntry& a, const OccupationEntry& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.duration != b.duration) return a.duration < b.duration;
    return a.start < b.start;
  });

  TTaskText text;
  text.Section("JOB");
  text.Key("Name", TaskValueText(GetPropertyString(project, kPropName)));
  text.Key("RunRawFilterOnly", 1);
  text.Key("ResultPath", TaskValueText(run_folder + "result.rxd"));
  text.Key("NumFiles", 1);
  text.Key("NumPoints", static_cast<int64_t>(points.size()));
  text.Key("NumOccups", static_cast<int64_t>(occupations.size()));
  text.Key("EnginePath", "static.eng");
  text.Key("RawSievePath", "RawSieve.dll");
  text.Section("FILE", kFileNumber);
  text.Key("Name", TaskValueText(ExportFileName(run_folder, kFileNumber)));
  for (const Entry& point : points) {
    text.Section("POINT", point.number);
    text.Key("Name", TaskValueText(point.name));
  }
  for (const OccupationEntry& occupation : occupations) {
    text.Section("OCCUP", occupation.number);
    text.Key("Name", TaskValueText(occupation.name));
    if (occupation.point != 0) text.Key("Point", occupation.point);
    text.Key("File", kFileNumber);
    text.Key("Start", FormatTaskTime(occupation.start));
    text.Key("End", FormatTaskTime(IPropertyObject_GetTime(occupation.object.get(), kPropEnd)));
  }
  task.text = text.Take();
  return task;
}

bool SaveRawFilterTask(const YString& run_folder, const YString& text) {
  return SaveTaskText(run_folder + "RawSieve.ini", text);
}
