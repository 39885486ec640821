// `resultsprobe dops [--mask DEGREES]`: the HDOP and VDOP of each session's
// observation as the DOP computation of a processing run gives them. Per
// base and rover pair the stations (the occupations' points as the run's
// point table holds them) and a line per epoch that carried weight: its
// time in milliseconds of GPS time, its weight in seconds and the HDOP and
// VDOP at the base and at the rover; then the observation's mean.
#include <charconv>
#include <cstdio>
#include <map>
#include <utility>

#include "framework/propobj/property_access.h"
#include "processing/results/dops/count_dops_session.h"
#include "tools/resultsprobe/probe_command.h"
#include "tools/resultsprobe/probe_run.h"

namespace resultsprobe {

namespace {

constexpr int32_t kPropPoint = 2;
constexpr int32_t kDefaultMaskDegrees = 15;

// The whole degrees of --mask, within 0..90 as the run's option holds them.
bool ReadMask(const std::string& text, int32_t* degrees) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *degrees);
  return error == std::errc() && stop == end && *degrees >= 0 && *degrees <= 90;
}

// "X Y Z" of the point's entry in the run's point table, or "none" when the
// table holds it without coordinates (its pairs carry no weight).
std::string StationText(TProcessingRun& run, IPropertyObject* occupation) {
  const TComPropertyObject point = TComPropertyObject(occupation).get_object(kPropPoint);
  const TProcPoint* record = point ? run.Job().FindPoint(point.get()) : nullptr;
  if (record == nullptr || record->type < 0) return "none";
  char text[96];
  std::snprintf(text, sizeof text, "%.17g %.17g %.17g", record->position[0], record->position[1], record->position[2]);
  return text;
}

}  // namespace

int DopsCommand(const ProbeArguments& arguments, std::ostream& out, std::ostream& err) {
  int32_t mask = kDefaultMaskDegrees;
  if (!ReadMask(arguments.Option("mask", std::to_string(kDefaultMaskDegrees)), &mask)) {
    err << "resultsprobe: dops: --mask takes whole degrees from 0 to 90\n";
    return kProbeUsage;
  }
  ProbeSessions sessions;
  if (!sessions.Open(arguments.source, err)) return kProbeFailed;

  // The stations as a run reads them into its point table.
  TProbeRun run(sessions.Project());
  for (const ProbeSession& session : sessions.Sessions())
    for (const auto* occupations : {&session.bases, &session.rovers})
      for (const auto& occupation : *occupations)
        if (const TComPropertyObject point = TComPropertyObject(occupation.Get()).get_object(kPropPoint))
          run.Job().AddPoint(point.get());

  ComPtr<IEngineSession> engine;
  if (FAILED(CreateCountDOPsSession(&run, &engine))) {
    err << "resultsprobe: cannot make the DOP computation\n";
    return kProbeFailed;
  }
  auto* dops = dynamic_cast<TCountDOPsSession*>(engine.Get());
  using Pair = std::pair<IPropertyObject*, IPropertyObject*>;
  std::map<Pair, std::vector<TCountDOPsSession::TEpochDops>> epochs;
  dops->SetEpochObserver([&](IPropertyObject* a, IPropertyObject* b, const TCountDOPsSession::TEpochDops& epoch) {
    epochs[{a, b}].push_back(epoch);
  });

  char line[256];
  for (const ProbeSession& session : sessions.Sessions()) {
    epochs.clear();
    double hdop = 0, vdop = 0;
    const bool valid = dops->ObservationDOP(session.observation.Get(), &hdop, &vdop, mask, nullptr);
    out << "# session\t" << session.name << "\tmask " << mask << "\n";
    for (const auto& base : session.bases) {
      for (const auto& rover : session.rovers) {
        out << "# pair\t" << OccupationName(base.Get()) << "\t" << OccupationName(rover.Get()) << "\n";
        out << "# stations\t" << StationText(run, base.Get()) << "\t" << StationText(run, rover.Get()) << "\n";
        out << "time_ms\tweight\thdop_base\tvdop_base\thdop_rover\tvdop_rover\n";
        for (const auto& e : epochs[{base.Get(), rover.Get()}]) {
          std::snprintf(line, sizeof line, "%lld\t%.3f\t%.9f\t%.9f\t%.9f\t%.9f\n",
                        static_cast<long long>(e.milliseconds), e.weight, e.hdop[0], e.vdop[0], e.hdop[1], e.vdop[1]);
          out << line;
        }
      }
    }
    if (valid) {
      std::snprintf(line, sizeof line, "# mean\t%s\thdop %.9f\tvdop %.9f\n", session.name.c_str(), hdop, vdop);
      out << line;
    } else {
      out << "# mean\t" << session.name << "\tnone (no epoch carried weight)\n";
    }
  }
  dops->SetEpochObserver({});
  return kProbeDone;
}

}  // namespace resultsprobe
