// The host's import of a file handed over as a shell data object (a file
// on an FTP server, say): `KVCoCreateDataSourceImportSession` makes an
// engine session that, on its worker, fetches the data object's first file
// ("FileGroupDescriptorW" names it, "FileContents" streams it) into a
// private temporary folder and has an import filter of the asked category
// read it into the target set; the filter is the first one (the host's own
// filters, then the registered classes of the category) whose file mask
// takes the file's name. Once the file is there, the session asks for an
// end step (kSessionGoesOn) in which the filter's session starts on the
// host's thread, as every session does; it then follows that session and
// ends with it: its commit writes the imported objects; either end removes
// the folder.
//
// The file keeps its own name only when that is a plain name (not empty, no
// "/", "\", "..", or control characters); any other name is refused, so
// nothing is ever written outside the private folder. A failed or stopped
// fetch leaves no partial file.
//
// A fetch is bounded by two settings of the options store, read through
// the project when the session is made: "DownloadSizeLimit" (megabytes,
// 2048 unless set) and "DownloadTimeLimit" (seconds from the start of the
// fetch, 3600 unless set); a value of 0 or none keeps the default. A file
// beyond either fails its session with a line naming the limit and its
// setting. A stream that answers E_PENDING (a download still under way) is
// asked again, so a stop, the size limit and the time limit are looked at
// while the bytes come, not once the file is complete.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/data_object.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/property_object.h"

// No import filter of the category takes the file's name.
inline constexpr HRESULT kNoImportFilterForFile = HRESULT_FROM_WIN32(50);  // ERROR_NOT_SUPPORTED
// The file is larger than the size limit, or did not arrive within the time
// limit.
inline constexpr HRESULT kDownloadTooLarge = HRESULT_FROM_WIN32(223);  // ERROR_FILE_TOO_LARGE
inline constexpr HRESULT kDownloadTooSlow = HRESULT_FROM_WIN32(1460);  // ERROR_TIMEOUT

// The settings that bound a fetch, and their defaults.
inline constexpr const char* kDownloadSizeLimitOption = "DownloadSizeLimit";  // megabytes
inline constexpr const char* kDownloadTimeLimitOption = "DownloadTimeLimit";  // seconds
inline constexpr uint32_t kDefaultDownloadSizeLimitMb = 2048;
inline constexpr uint32_t kDefaultDownloadTimeLimitSeconds = 3600;

// `data`: the data object of the file; `folder`: where it comes from, for
// messages (a shown address, so it carries no password); `options` (the
// import's options class; the host's own filters take none), `text` and
// `set` are kept for filters that want them; `target`: where the objects
// go; `flags`: the filter session's flags; `project`: the project imported
// into; `storage`: the run's parameters for the filter; `category`: the
// category of the import filters to choose from. The data object's name,
// the filter and the limits are settled here, on the caller's thread;
// nothing is fetched before the session runs.
HRESULT KVCoCreateDataSourceImportSession(IDataObject* data, const YString& folder, IPropertyObjectFactory* options,
                                          const YString& text, IPropertyObjectSet* set, IPropertyObjectSet* target,
                                          uint32_t flags, IEngineSession** out, IPropertyObject* project,
                                          IPropStorage* storage, REFGUID category);

namespace kv {
// True for a name that may be used as a file name in a folder of our own.
bool IsPlainFileName(std::string_view name);
// True when one of the masks ("*.??o;*.rnx": '*' any run, '?' any one
// character, ASCII case ignored) takes the whole name.
bool FileMaskTakes(std::string_view masks, std::string_view name);
}  // namespace kv
