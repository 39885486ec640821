// `resultsprobe epochs`: the common epochs of every base and rover
// occupation of each session as the DOP computation walks them, a line per
// epoch: its time in milliseconds of GPS time and its weight in seconds.
#include <cinttypes>
#include <cstdio>

#include "processing/results/dops/epoch_pair.h"
#include "tools/resultsprobe/probe_command.h"

namespace resultsprobe {

int EpochsCommand(const ProbeArguments& arguments, std::ostream& out, std::ostream& err) {
  ProbeSessions sessions;
  if (!sessions.Open(arguments.source, err)) return kProbeFailed;
  char line[128];
  TEpochCache cache(false);
  for (const ProbeSession& session : sessions.Sessions()) {
    out << "# session\t" << session.name << "\n";
    for (const auto& base : session.bases) {
      for (const auto& rover : session.rovers) {
        cache.FreeAllBut(base.Get(), rover.Get());
        uint64_t count = 0;
        {
          TEpochPair pair(base.Get(), rover.Get(), nullptr, &cache);
          out << "# pair\t" << OccupationName(base.Get()) << "\t" << OccupationName(rover.Get()) << "\tinterval_ms "
              << pair.CommonIntervalMs() << "\n";
          out << "time_ms\tweight\n";
          for (bool valid = pair.IsValid(); valid; valid = pair.Next()) {
            const TGPSTimeMS time = pair.Time();
            std::snprintf(line, sizeof line, "%" PRIu64 "\t%.3f\n", uint64_t{time.Seconds()} * 1000 + time.mSecond(),
                          pair.Weight());
            out << line;
            ++count;
          }
          cache.Keep(base.Get());
          cache.Keep(rover.Get());
        }
        out << "# common epochs\t" << count << "\n";
      }
    }
  }
  return kProbeDone;
}

}  // namespace resultsprobe
