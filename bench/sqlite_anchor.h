// What a save and a load of a job cost with a well-known store: SQLite
// writing one row per object the job stores (its points, their coordinate
// records and their point codes, in three tables) and reading them all back
// into plain structs. SQLite keeps its default journal and synchronous
// settings, so a write is as durable as a job file's save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_job.h"

namespace bench {

struct PointRow {
  int64_t id;
  std::string name, layer;
};
struct CoordinateRecordRow {
  int64_t id, point;
  std::string system, unit;
  double latitude, longitude, height;
};
struct PointCodeRow {
  int64_t id, point;
  std::string code;
};
struct SqliteRows {
  std::vector<PointRow> points;
  std::vector<CoordinateRecordRow> records;
  std::vector<PointCodeRow> codes;
};

// Creates the database file (which must not exist) and writes every point's
// three rows with prepared statements in one transaction.
void WriteSqliteRows(const std::string& path, const std::vector<PointValues>& points);
SqliteRows ReadSqliteRows(const std::string& path);

}  // namespace bench
