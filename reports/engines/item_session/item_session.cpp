/*
 * Writes a report item's fragment to its file and turns a CFileException into a log message and an
 * HRESULT for the session.
 */
#include "reports/engines/item_session/item_session.h"

#include "reports/common/unicode_file.h"

namespace kv::report {

namespace {
constexpr int32_t kLogSessionFailure = 50;
}  // namespace

HRESULT WriteItemFragment(const YString& path, const YString& fragment, const TComLogStream& log) {
  try {
    CUnicodeFile file(path, CUnicodeFile::kCreateAndWrite);
    file.WriteText(fragment);
    // Closed inside the try, so a CFileException from closing is answered like one from writing.
    file.Close();
    return S_OK;
  } catch (const CFileException& e) {
    log.Message("Report item file " + e.GetFileName() + " cannot be written: " + e.what(), kLogSessionFailure);
    return e.GetHResult();
  }
}

}  // namespace kv::report
