#include "platform/storage/glib_memory.h"

#include <glib.h>

#include <cstring>

namespace kv::storage {

namespace {

void (*g_ran_out)() = nullptr;

// The field of a structured log message named `key`, as text; null where
// it has none.
const char* FieldText(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i)
    if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0) return static_cast<const char*>(fields[i].value);
  return nullptr;
}

// g_malloc and its kin say "FILE:LINE: failed to allocate N bytes" as an
// error of the domain GLib, the one message whose words are made without
// another allocation of its own.
bool SaysAllocationFailed(GLogLevelFlags level, const GLogField* fields, gsize count) {
  if ((level & G_LOG_LEVEL_ERROR) == 0) return false;
  const char* domain = FieldText(fields, count, "GLIB_DOMAIN");
  const char* message = FieldText(fields, count, "MESSAGE");
  return domain != nullptr && std::strcmp(domain, "GLib") == 0 && message != nullptr &&
         std::strstr(message, ": failed to allocate ") != nullptr;
}

GLogWriterOutput WriteLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if (g_ran_out != nullptr && SaysAllocationFailed(level, fields, count)) g_ran_out();
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void EndWhenGLibMemoryRunsOut(void (*ran_out)()) {
  g_ran_out = ran_out;
  g_log_set_writer_func(WriteLog, nullptr, nullptr);
}

}  // namespace kv::storage
