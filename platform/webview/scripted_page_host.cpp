/*
 * Stands in for the browser behind IPageHost by keeping lists: navigations and script calls are
 * appended in order, and the page's own side is triggered by hand through CompleteDocument and
 * CallExternal. The last navigation decides the page's origin, and CallExternal compares it with
 * the origin set for the handler. ScriptValueText gets its text by generating a whole call and
 * cutting the argument out.
 */
#include "platform/webview/scripted_page_host.h"

#include "platform/com/registrar.h"

namespace kvweb {

TScriptedPageHost::~TScriptedPageHost() {
  for (TCall& call : calls_)
    for (VARIANT& arg : call.args) VariantClear(&arg);
}

void TScriptedPageHost::DeclareFunction(const std::string& name, HRESULT result) { functions_[name] = result; }

void TScriptedPageHost::CompleteDocument() {
  if (document_complete_) document_complete_();
}

void TScriptedPageHost::CallExternal(const std::string& method, const std::vector<std::string>& args) {
  // Without a handler, an origin or a page the call is dropped silently; the last test also keeps
  // back() below valid.
  if (!external_ || external_origin_.empty() || navigations_.empty()) return;
  if (PageOrigin(navigations_.back().url) == external_origin_) external_(method, args);
}

std::vector<const TScriptedPageHost::TCall*> TScriptedPageHost::CallsOf(const std::string& name) const {
  // The pointers lead into calls_, so use them before the next CallScriptMethod, which may move
  // the elements.
  std::vector<const TCall*> found;
  for (const TCall& call : calls_)
    if (call.name == name) found.push_back(&call);
  return found;
}

void TScriptedPageHost::Navigate(const std::string& url) { navigations_.push_back({url, std::nullopt}); }

void TScriptedPageHost::NavigatePost(const std::string& url, const std::string& body) {
  navigations_.push_back({url, body});
}

HRESULT TScriptedPageHost::HasScriptMethod(const std::string& name) {
  if (!IsScriptIdentifier(name)) return E_INVALIDARG;
  if (FAILED(question_failure_)) return question_failure_;
  return functions_.count(name) != 0 ? S_OK : S_FALSE;
}

HRESULT TScriptedPageHost::CallScriptMethod(const std::string& name, const std::vector<VARIANT>& args) {
  // The same checks as the browser's: what it would refuse, this refuses.
  std::string script;
  // The generated text is discarded; only the verdict on the name and arguments matters here.
  if (HRESULT hr = ScriptCallText(name, args, &script); FAILED(hr)) return hr;
  const auto function = functions_.find(name);
  if (function == functions_.end()) return DISP_E_UNKNOWNNAME;
  TCall call{name, {}};
  for (const VARIANT& arg : args) {
    VARIANT copy;
    VariantInit(&copy);
    if (HRESULT hr = VariantCopy(&copy, &arg); FAILED(hr)) {
      // The call is not in calls_ yet, so the destructor would not release these copies.
      for (VARIANT& made : call.args) VariantClear(&made);
      return hr;
    }
    call.args.push_back(copy);
  }
  // Recorded whatever the declared result is, so a function that throws still counts as called.
  calls_.push_back(std::move(call));
  return function->second;
}

std::string ScriptValueText(const VARIANT& value) {
  std::string script;
  if (FAILED(ScriptCallText("f", {value}, &script))) return "?";
  // The argument list of the generated call: between "f.call(window, " and ");".
  const std::string start = "f.call(window, ";
  const size_t from = script.find(start);
  // From "f.call(window, 35.5);\n" the 15 characters of start are skipped and "35.5" remains.
  const size_t to = script.find(");\n", from);
  if (from == std::string::npos || to == std::string::npos) return "?";
  return script.substr(from + start.size(), to - from - start.size());
}

}  // namespace kvweb
