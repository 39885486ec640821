// The one small face through which a module shows a web page and talks to
// its script: navigations (plain and POST), questions about the script's
// functions, calls of them with automation values, and the page's calls of
// `window.external` back to the module. The browser serves it in a real
// window (MakeBrowserPageHost); tests serve it with a scripted page host
// (scripted_page_host.h), which records what the module did.
//
// Everything happens on the user-interface thread, which is the thread
// that opened the display: GTK's main context runs there and is pumped by
// the platform's waits (kvweb::PumpUntil) and by modal loops (the idle
// pump), so the notices below arrive from those pumps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace kvweb {

class IPageHost {
 public:
  using ExternalCall = std::function<void(const std::string& method, const std::vector<std::string>& args)>;

  virtual ~IPageHost() = default;

  // Opens the address (a "res://MODULE/ID" page of a module among them).
  virtual void Navigate(const std::string& url) = 0;
  // Requests the address by POST with `body` as it is (the form content
  // type, no other headers) and shows the answer at that address.
  virtual void NavigatePost(const std::string& url, const std::string& body) = 0;

  // S_OK when the page's script has a function of that name, S_FALSE when
  // it has none; E_INVALIDARG for a name that is no script identifier; a
  // failure when the script cannot be asked.
  virtual HRESULT HasScriptMethod(const std::string& name) = 0;
  // Calls the script's function with the arguments in order: numbers,
  // booleans and texts as themselves, dates (VT_DATE) as the script's Date
  // of that local calendar time, arrays of variants as arrays whose empty
  // elements are `undefined`. The function's result is ignored.
  // DISP_E_UNKNOWNNAME when there is no such function, DISP_E_EXCEPTION
  // when it threw, DISP_E_BADVARTYPE for an argument of another kind.
  virtual HRESULT CallScriptMethod(const std::string& name, const std::vector<VARIANT>& args) = 0;

  // Told after every completed document, failed ones included, once the
  // page's own load handlers have run.
  virtual void OnDocumentComplete(std::function<void()> notice) = 0;
  // Told of each method the page calls on `window.external`, with its
  // arguments as text. Pages never open windows of their own.
  virtual void OnExternalCall(ExternalCall handler) = 0;
  // Only pages of the origin of `url` (its scheme, host and port), in the
  // top frame, find `window.external`, from the next document on; until
  // this is set, no page does.
  virtual void SetExternalOrigin(const std::string& url) = 0;
};

// A page host in a browser window of that size; null without a display (or
// off the display thread).
std::unique_ptr<IPageHost> MakeBrowserPageHost(int width, int height);

// The script text of a call of `name` with `args` (page_host.h's rules),
// evaluating to "ok", "absent" or "threw". E_INVALIDARG for a name that is
// no identifier, DISP_E_BADVARTYPE for an argument of another kind.
HRESULT ScriptCallText(const std::string& name, const std::vector<VARIANT>& args, std::string* script);
// True for a script identifier of ASCII letters, digits, "_" and "$".
bool IsScriptIdentifier(const std::string& name);

// The origin of an http or https address as pages see theirs
// ("http://host" or "http://host:port", scheme and host in lower case, the
// scheme's own port left out); empty for any other text.
std::string PageOrigin(const std::string& url);

// "res://MODULE/ID": a module's HTML resource ID, MODULE being the
// module's file path (as GetModuleFileName gives it).
std::string ResourcePageUrl(const std::string& module_path, uint32_t id);
// The module path and resource id of such an address (percent escapes
// decoded); false for any other text.
bool ParseResourcePageUrl(const std::string& url, std::string* module_path, uint32_t* id);

}  // namespace kvweb
