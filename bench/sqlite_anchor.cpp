#include "bench/sqlite_anchor.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

void CheckSqlite(sqlite3* db, int rc, int expected, const char* what) {
  if (rc != expected) {
    std::fprintf(stderr, "bench_project_file: SQLite %s failed: %s\n", what,
                 db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::exit(1);
  }
}

sqlite3* Open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  CheckSqlite(db, sqlite3_open_v2(path.c_str(), &db, flags, nullptr), SQLITE_OK, "open");
  return db;
}

void Exec(sqlite3* db, const char* sql) { CheckSqlite(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK, sql); }

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  CheckSqlite(db, sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK, sql);
  return statement;
}

void BindText(sqlite3_stmt* statement, int column, const char* text, int bytes = -1) {
  sqlite3_bind_text(statement, column, text, bytes, SQLITE_STATIC);
}

void Step(sqlite3* db, sqlite3_stmt* statement) {
  CheckSqlite(db, sqlite3_step(statement), SQLITE_DONE, "insert");
  sqlite3_reset(statement);
}

std::string TextAt(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column))
                         : std::string();
}

// Runs a query and hands each row to `row`.
template <class OnRow>
void Query(sqlite3* db, const char* sql, OnRow row) {
  sqlite3_stmt* statement = Prepare(db, sql);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
  CheckSqlite(db, rc, SQLITE_DONE, sql);
  sqlite3_finalize(statement);
}

}  // namespace

void WriteSqliteRows(const std::string& path, const std::vector<PointValues>& points) {
  sqlite3* db = Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  Exec(db,
       "CREATE TABLE points(id INTEGER PRIMARY KEY, name TEXT NOT NULL, layer TEXT NOT NULL);"
       "CREATE TABLE coordinate_records(id INTEGER PRIMARY KEY, point INTEGER NOT NULL, system TEXT NOT NULL,"
       " unit TEXT NOT NULL, latitude REAL, longitude REAL, height REAL);"
       "CREATE TABLE point_codes(id INTEGER PRIMARY KEY, point INTEGER NOT NULL, code TEXT NOT NULL);");
  Exec(db, "BEGIN");
  sqlite3_stmt* point = Prepare(db, "INSERT INTO points VALUES(?1, ?2, ?3)");
  sqlite3_stmt* record = Prepare(db, "INSERT INTO coordinate_records VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  sqlite3_stmt* code = Prepare(db, "INSERT INTO point_codes VALUES(?1, ?2, ?3)");
  const int64_t count = static_cast<int64_t>(points.size());
  for (int64_t i = 0; i < count; ++i) {
    const PointValues& v = points[static_cast<size_t>(i)];
    sqlite3_bind_int64(point, 1, i + 1);
    BindText(point, 2, v.name.data(), static_cast<int>(v.name.size()));
    BindText(point, 3, v.layer);
    Step(db, point);
    sqlite3_bind_int64(record, 1, i + 1);
    sqlite3_bind_int64(record, 2, i + 1);
    BindText(record, 3, kSystemName);
    BindText(record, 4, kUnitName);
    sqlite3_bind_double(record, 5, v.latitude);
    sqlite3_bind_double(record, 6, v.longitude);
    sqlite3_bind_double(record, 7, v.height);
    Step(db, record);
    sqlite3_bind_int64(code, 1, i + 1);
    sqlite3_bind_int64(code, 2, i + 1);
    BindText(code, 3, v.code);
    Step(db, code);
  }
  for (sqlite3_stmt* s : {point, record, code}) sqlite3_finalize(s);
  Exec(db, "COMMIT");
  CheckSqlite(db, sqlite3_close(db), SQLITE_OK, "close");
}

SqliteRows ReadSqliteRows(const std::string& path) {
  sqlite3* db = Open(path, SQLITE_OPEN_READONLY);
  SqliteRows rows;
  Query(db, "SELECT id, name, layer FROM points", [&](sqlite3_stmt* s) {
    rows.points.push_back({sqlite3_column_int64(s, 0), TextAt(s, 1), TextAt(s, 2)});
  });
  Query(db, "SELECT id, point, system, unit, latitude, longitude, height FROM coordinate_records",
        [&](sqlite3_stmt* s) {
          rows.records.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), TextAt(s, 2), TextAt(s, 3),
                                  sqlite3_column_double(s, 4), sqlite3_column_double(s, 5),
                                  sqlite3_column_double(s, 6)});
        });
  Query(db, "SELECT id, point, code FROM point_codes", [&](sqlite3_stmt* s) {
    rows.codes.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), TextAt(s, 2)});
  });
  CheckSqlite(db, sqlite3_close(db), SQLITE_OK, "close");
  return rows;
}

}  // namespace bench
