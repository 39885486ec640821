// The Earth viewer the Earth view commands drive: a built-in class in
// place of the desktop globe's automation server, which nothing on this
// system provides. It answers the two operations the commands use,
// readiness and opening a KML file, and records every open. There is one
// running viewer per process: each CoCreateInstance while it runs answers
// that viewer.
//
// Nothing is started by default. Only when the host turns the opener on
// and a display is there does an opened file go to the desktop's opener
// (xdg-open), and only an existing regular file with an absolute path, as
// one argument, never through a shell.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/com.h"

struct IApplicationGE : IUnknown {
  // Whether the viewer has finished starting (*ready non-zero). A viewer
  // the user closed answers RPC_E_DISCONNECTED.
  virtual HRESULT IsInitialized(int32_t* ready) = 0;
  // Loads the KML file; `suppress_messages` non-zero keeps the viewer's
  // own message boxes away. E_INVALIDARG for a null or empty path;
  // RPC_E_DISCONNECTED from a closed viewer.
  virtual HRESULT OpenKmlFile(LPCOLESTR path, int32_t suppress_messages) = 0;
};
KV_DEFINE_IID(IApplicationGE, "2830837B-D4E8-48C6-B6EE-04633372ABE4");

inline constexpr CLSID CLSID_ApplicationGE = MakeGuid("8097D7E9-DB9E-4AEF-9B28-61D82A1DF784");

namespace kvshell {

struct EarthOpen {
  std::string path;       // UTF-8, as given
  int32_t flag = 0;       // the suppress-messages flag
  int64_t size = -1;      // the file's size when it was opened, -1 when it was missing
  int viewer = 0;         // which viewer of the process (1, 2, ...) was asked
  friend bool operator==(const EarthOpen&, const EarthOpen&) = default;
};

// Every open request so far (also those a failing viewer refused).
std::vector<EarthOpen> EarthOpens();

// Test seams. Reset puts everything back: installed, ready at once, opens
// succeed, no viewer running, no opens recorded.
void ResetEarthViewer();
// Not installed: CoCreateInstance of the class answers REGDB_E_CLASSNOTREG.
void SetEarthViewerInstalled(bool installed);
// A new viewer answers "not ready" to its first `queries` readiness
// queries and "ready" from then on.
void SetEarthViewerReadyAfter(int queries);
// How many readiness queries the running viewer was asked (0 when none
// runs).
int EarthViewerQueries();
// The thread (its kernel id) that asked the running viewer last whether it
// is ready; 0 when none runs or none asked.
pid_t EarthViewerAsker();
// The user closes the running viewer: every reference to it answers
// RPC_E_DISCONNECTED from now on, and the next CoCreateInstance starts a
// new viewer. Nothing happens when none runs.
void CloseEarthViewer();
// Opens answer `result` (S_OK: they succeed); the request is recorded all
// the same.
void SetEarthViewerOpenResult(HRESULT result);
// How many viewers this process has started since the last reset.
int EarthViewersStarted();

// Off by default, so no test ever starts a program.
void EnableEarthViewerOpener(bool enable);

}  // namespace kvshell
