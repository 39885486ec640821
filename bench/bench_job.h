// The job that the project-file benchmark saves and loads, made the way a
// surveyor's job is: points with a name, one of two layers, a point code and
// a coordinate record holding a geodetic position on WGS84 in metres, as an
// import makes it. The job class is reached as the host reaches it, through
// the built KVProject module registered in a registry of the process's own.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/yqcom.h"

namespace bench {

// What one point carries; the SQLite anchor stores the very same values.
struct PointValues {
  std::string name;
  const char* layer;
  const char* code;
  double latitude;   // radians
  double longitude;  // radians
  double height;     // metres above the ellipsoid
};
PointValues PointAt(int index);

// The job sizes a run measures: 10,000, 100,000 and 1,000,000 points (1,000
// in a small round, bench_round.h), or those listed in KV_BENCH_POINTS
// ("1000,5000").
std::vector<int> JobSizes();

inline constexpr const char* kSystemName = "WGS84";
inline constexpr const char* kUnitName = "Meters";

// Loads and registers the job module with a registry, user and application
// folder in `folder`, and makes the environment jobs live in. Once per process.
void StartJobModule(const std::string& folder);
IUnknown* JobEnvironment();

// A new job of `points` points with their layers, codes and coordinate records.
ComPtr<IPropertyObject> BuildJob(int points);
// Writes the job to a new file without making it the job's own file, so that
// every save writes the whole job.
void SaveJob(IPropertyObject* job, const std::string& path);
ComPtr<IPropertyObject> LoadJob(const std::string& path);
// Closes the job and takes it apart, as the host does.
void CloseJob(ComPtr<IPropertyObject>& job);

// Stops the process with a message when a call failed: a figure measured on a
// failure would be worse than none.
void Check(HRESULT hr, const char* what);

}  // namespace bench
