#include "platform/proccore/work_units.h"

#include <algorithm>
#include <cmath>

namespace kvproccore {

std::string WorkUnit::Name() const {
  const char* kind_name = kind == UnitKind::kVector ? "vector" : kind == UnitKind::kFan ? "fan" : "occup";
  return std::string(kind_name) + "-" + std::to_string(number);
}

namespace {

// The longest of the given occupations; the first of equal ones.
const TaskOccupation* Longest(const std::vector<const TaskOccupation*>& occupations) {
  const TaskOccupation* longest = nullptr;
  for (const TaskOccupation* occupation : occupations) {
    if (!longest || occupation->end - occupation->start > longest->end - longest->start) longest = occupation;
  }
  return longest;
}

std::string OccupationLabel(int number, const TaskOccupation& occupation) {
  return "occupation " + std::to_string(number) + (occupation.name.empty() ? "" : " (" + occupation.name + ")");
}

// Processes one side from the file of its longest occupation; the others
// of that side are named, as their data is not used.
const TaskOccupation* ChooseSide(const Task& task, const std::vector<int>& numbers, const char* side,
                                 WorkUnit* unit) {
  std::vector<const TaskOccupation*> occupations;
  for (int number : numbers) occupations.push_back(&task.occupations.at(number));
  const TaskOccupation* chosen = Longest(occupations);
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (occupations[i] == chosen) continue;
    unit->messages.push_back(unit->Name() + ": " + OccupationLabel(numbers[i], *occupations[i]) + " of the " + side +
                             " is not used; the " + side + " is processed from " +
                             OccupationLabel(numbers[std::find(occupations.begin(), occupations.end(), chosen) -
                                                     occupations.begin()],
                                             *chosen));
  }
  return chosen;
}

void SetBase(const Task& task, int base_point, std::optional<int> rover_point, WorkUnit* unit) {
  const auto base = task.points.find(base_point);
  if (base != task.points.end()) unit->base_position = base->second.position;
  if (!rover_point) return;
  const auto rover = task.points.find(*rover_point);
  if (unit->base_position && rover != task.points.end() && rover->second.position) {
    const auto& a = *unit->base_position;
    const auto& b = *rover->second.position;
    unit->length_m = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  }
}

void SetSpan(GpsMs start, GpsMs end, WorkUnit* unit) {
  unit->start = start;
  unit->end = end;
  if (end < start && !unit->failure) {
    unit->failure = kNoRelativeSolution;
    unit->messages.push_back(unit->Name() + ": the base and rover data have no time in common");
  }
}

WorkUnit VectorUnit(const Task& task, int number, const TaskVector& vector) {
  WorkUnit unit;
  unit.kind = UnitKind::kVector;
  unit.number = number;
  std::vector<int> base_side, rover_side;
  for (int occupation : vector.occupations) {
    const auto found = task.occupations.find(occupation);
    if (found == task.occupations.end()) {
      unit.messages.push_back(unit.Name() + ": occupation " + std::to_string(occupation) + " is not in the task");
    } else if (found->second.point == vector.base_point) {
      base_side.push_back(occupation);
    } else if (found->second.point == vector.rover_point) {
      rover_side.push_back(occupation);
    } else {
      unit.messages.push_back(unit.Name() + ": " + OccupationLabel(occupation, found->second) +
                              " stands on neither point of the vector");
    }
  }
  SetBase(task, vector.base_point, vector.rover_point, &unit);
  if (base_side.empty() || rover_side.empty()) {
    unit.failure = kNoRelativeSolution;
    unit.messages.push_back(unit.Name() + ": no occupation of the " + (base_side.empty() ? "base" : "rover") +
                            " point");
    return unit;
  }
  const TaskOccupation* base = ChooseSide(task, base_side, "base", &unit);
  const TaskOccupation* rover = ChooseSide(task, rover_side, "rover", &unit);
  unit.base_file = task.files.at(base->file).name;
  unit.rover_file = task.files.at(rover->file).name;
  unit.base_offset_neu = base->offset_neu;
  unit.rover_offset_neu = rover->offset_neu;
  SetSpan(std::max(base->start, rover->start), std::min(base->end, rover->end), &unit);
  return unit;
}

WorkUnit FanUnit(const Task& task, int number, const TaskFan& fan) {
  WorkUnit unit;
  unit.kind = UnitKind::kFan;
  unit.number = number;
  SetBase(task, fan.base_point, std::nullopt, &unit);
  unit.rover_file = task.files.at(fan.rover_file).name;
  std::vector<int> base_side;
  std::vector<const TaskOccupation*> rover_side;
  std::optional<GpsMs> rover_start, rover_end;
  for (const auto& [n, occupation] : task.occupations) {
    if (occupation.point == fan.base_point) base_side.push_back(n);
    if (occupation.file == fan.rover_file) {
      rover_side.push_back(&occupation);
      rover_start = std::min(rover_start.value_or(occupation.start), occupation.start);
      rover_end = std::max(rover_end.value_or(occupation.end), occupation.end);
    }
  }
  // The rover's antenna is that of its longest occupation in the file.
  if (const TaskOccupation* rover = Longest(rover_side)) unit.rover_offset_neu = rover->offset_neu;
  if (base_side.empty()) {
    unit.failure = kNoRelativeSolution;
    unit.messages.push_back(unit.Name() + ": no occupation of the base point");
    return unit;
  }
  const TaskOccupation* base = ChooseSide(task, base_side, "base", &unit);
  unit.base_file = task.files.at(base->file).name;
  unit.base_offset_neu = base->offset_neu;
  // A rover file without occupations is taken over the base's whole span.
  SetSpan(std::max(base->start, rover_start.value_or(base->start)),
          std::min(base->end, rover_end.value_or(base->end)), &unit);
  return unit;
}

WorkUnit OccupationUnit(const Task& task, int number, const TaskOccupation& occupation) {
  WorkUnit unit;
  unit.kind = UnitKind::kOccupation;
  unit.number = number;
  unit.rover_file = task.files.at(occupation.file).name;
  // A raw-filter occupation ends before its End (the last epoch plus the
  // interval).
  SetSpan(occupation.start, occupation.end - 1, &unit);
  return unit;
}

}  // namespace

std::vector<WorkUnit> MakeWorkUnits(const Task& task) {
  std::vector<WorkUnit> units;
  if (task.job.raw_filter_only) {
    for (const auto& [n, occupation] : task.occupations) units.push_back(OccupationUnit(task, n, occupation));
    return units;
  }
  for (const auto& [n, vector] : task.vectors) units.push_back(VectorUnit(task, n, vector));
  for (const auto& [n, fan] : task.fans) units.push_back(FanUnit(task, n, fan));
  return units;
}

}  // namespace kvproccore
