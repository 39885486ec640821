#include "tools/kvhost/job_dump.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_schema.h"
#include "project/KVProject.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/object_values.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

struct MainValue {
  int32_t id;
  const char* label;
  ValueKind kind;
};

struct ClassValues {
  const CLSID* clsid;  // the class or a base of it
  std::vector<MainValue> values;
};

// What a surveyor looks at first in each kind of observation and
// occupation. Angles are held in radians, lengths in metres.
const std::vector<ClassValues>& MainValues() {
  using K = ValueKind;
  static const std::vector<ClassValues> table = {
      {&CLSID_HostGpsOccupation,
       {{2, "point", K::kObject},
        {3, "antenna", K::kObject},
        {4, "antenna height", K::kLength},
        {6, "start", K::kTimeNS},
        {7, "end", K::kTimeNS}}},
      {&CLSID_HostGpsObservation,
       {{3, "from", K::kObject},
        {4, "to", K::kObject},
        {19, "dX", K::kLength},
        {20, "dY", K::kLength},
        {21, "dZ", K::kLength},
        {60, "solution type", K::kNumber},
        {68, "HDOP", K::kNumber},
        {69, "VDOP", K::kNumber}}},
      {&CLSID_HostTsOccupation, {{2, "station", K::kObject}, {3, "instrument height", K::kLength}}},
      {&CLSID_HostTsObservation,
       {{2, "target", K::kObject},
        {5, "target height", K::kLength},
        {7, "HA", K::kAngle},
        {10, "ZA", K::kAngle},
        {11, "SD", K::kLength}}},
      {&CLSID_HostLevelObservation,
       {{2, "point", K::kObject}, {10, "mid wire", K::kLength}, {11, "distance", K::kLength}}},
      {&CLSID_HostTapeObservation, {{2, "point", K::kObject}}},
  };
  return table;
}

// The labels a point and the job show besides their main values.
const std::vector<std::pair<const char*, ClassValues>>& LabelledClasses() {
  using K = ValueKind;
  static const std::vector<std::pair<const char*, ClassValues>> table = {
      {"Job", {&CLSID_KorvelToolsProject, {{kJobComment, "Comment", K::kText}, {kJobSurveyor, "Surveyor", K::kText}}}},
      {"Point", {&CLSID_HostPoint, {{kPropLayer, "layer", K::kText}, {kPropNote, "note", K::kText}}}},
      {"GpsOccupation", MainValues()[0]},
      {"StaticVector", MainValues()[1]},
      {"TsOccupation", MainValues()[2]},
      {"TsObservation", MainValues()[3]},
      {"LevelObservation", MainValues()[4]},
  };
  return table;
}

bool SameLetters(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void PrintPoint(IPropertyObject* point, std::ostream& out) {
  const std::string layer = TextOf(point, kPropLayer);
  const std::string codes = TextOf(point, kPropCodesText);
  const std::string note = TextOf(point, kPropNote);
  if (!layer.empty()) out << "\tlayer " << Shown(layer);
  if (!codes.empty()) out << "\tcodes " << Shown(codes);
  if (!note.empty()) out << "\tnote " << Shown(note);
  if (const auto coordinates = CoordinatesText(point)) out << "\t" << *coordinates;
}

void PrintMainValues(IPropertyObject* object, std::ostream& out) {
  for (const ClassValues& row : MainValues()) {
    if (object->is_GUID(*row.clsid) != S_OK) continue;
    for (const MainValue& value : row.values)
      if (const auto text = ValueText(object, value.id, value.kind)) out << "\t" << value.label << " " << Shown(*text);
    return;
  }
}

}  // namespace

LabelledProperty LabelledPropertyOf(IPropertyObject* object, const std::string& label) {
  for (const auto& [name, row] : LabelledClasses()) {
    if (object->is_GUID(*row.clsid) != S_OK) continue;
    for (const MainValue& value : row.values)
      if (value.kind != ValueKind::kObject && value.kind != ValueKind::kTimeNS && SameLetters(label, value.label))
        return {value.id, value.kind};
  }
  return {};
}

void PrintWritableLabels(std::ostream& out) {
  for (const auto& [name, row] : LabelledClasses()) {
    std::string labels;
    for (const MainValue& value : row.values)
      if (value.kind != ValueKind::kObject && value.kind != ValueKind::kTimeNS)
        labels += (labels.empty() ? "" : ", ") + std::string(value.label);
    out << "  " << name << ": " << labels << "\n";
  }
}

std::string TextOf(IPropertyObject* object, int32_t id) {
  TStoredBinValue value({kBinText, 0, 1}, nullptr);
  if (object->get_Value(id, &value, 0) != S_OK || value.GetType() != kBinText || value.GetData() == nullptr) return {};
  return static_cast<const char*>(value.GetData());
}

std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* job) {
  std::vector<ComPtr<IPropertyObject>> members;
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(job->get_Members(kPropOwner, nullptr, &set)) || !set) return members;
  for (uint32_t i = 0; i < set->count(); ++i) {
    ComPtr<IPropertyObject> o;
    if (SUCCEEDED(set->get_at(i, &o)) && o) members.push_back(o);
  }
  return members;
}

std::string ClassNameOf(REFCLSID clsid) {
  if (clsid == CLSID_KorvelToolsProject) return "Job";
  const HostClassRow* row = FindHostClassRow(clsid);
  return row != nullptr ? row->name : std::string();
}

std::string ClassNameOf(IPropertyObject* object) {
  CLSID clsid{};
  object->get_CLSID(&clsid);
  if (std::string name = ClassNameOf(clsid); !name.empty()) return name;
  IPropertyObjectFactory* factory = object->GetMapFactory();
  const std::string name = factory != nullptr ? std::string(factory->get_name()) : std::string();
  return name.empty() ? "Object" : name;
}

ClassCounts CountByClass(IPropertyObject* job) {
  // A job holds objects of a few dozen classes at most, and every object of
  // a class has its name: each class is named once, from its first object.
  struct OfClass {
    CLSID clsid;
    ComPtr<IPropertyObject> first;
    int count;
  };
  std::vector<OfClass> classes;
  ComPtr<IPropertyObjectSet> set;
  if (SUCCEEDED(job->get_Members(kPropOwner, nullptr, &set)) && set) {
    const uint32_t count = set->count();
    for (uint32_t i = 0; i < count; ++i) {
      ComPtr<IPropertyObject> o;
      if (FAILED(set->get_at(i, &o)) || !o) continue;
      CLSID clsid{};
      o->get_CLSID(&clsid);
      auto known = std::find_if(classes.begin(), classes.end(), [&](const OfClass& c) { return c.clsid == clsid; });
      if (known == classes.end()) known = classes.insert(classes.end(), OfClass{clsid, o, 0});
      ++known->count;
    }
  }
  ClassCounts counts;
  for (const OfClass& c : classes) counts[ClassNameOf(c.first.Get())] += c.count;
  return counts;
}

std::string CountsText(const ClassCounts& counts) {
  if (counts.empty()) return "no objects";
  std::string text;
  for (const auto& [name, count] : counts) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + name;
  return text;
}

ClassCounts Added(const ClassCounts& before, const ClassCounts& after) {
  ClassCounts added;
  for (const auto& [name, count] : after) {
    const auto it = before.find(name);
    const int more = count - (it != before.end() ? it->second : 0);
    if (more > 0) added[name] = more;
  }
  return added;
}

void PrintSummary(IPropertyObject* job, std::ostream& out) {
  const std::string kind = TextOf(job, kJobKind);
  out << (kind.empty() ? "Job" : Shown(kind)) << ": " << CountsText(CountByClass(job)) << "\n";
}

void PrintJob(IPropertyObject* job, std::ostream& out) {
  out << "Kind\t" << Shown(TextOf(job, kJobKind)) << "\n";
  for (const auto& [id, label] : {std::pair{kJobComment, "Comment"}, std::pair{kJobSurveyor, "Surveyor"}}) {
    const std::string text = TextOf(job, id);
    if (!text.empty()) out << label << "\t" << Shown(text) << "\n";
  }
  PrintSummary(job, out);
  for (const auto& o : MembersOf(job)) {
    // One line per object, whatever its names and notes hold.
    out << ClassNameOf(o.Get()) << "\t" << Shown(TextOf(o.Get(), kPropName));
    if (o->is_CLSID(CLSID_HostPoint) == S_OK)
      PrintPoint(o.Get(), out);
    else
      PrintMainValues(o.Get(), out);
    out << "\n";
  }
}

}  // namespace kvhost
