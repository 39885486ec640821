// A page host without a browser, for tests of the modules that show pages:
// it records every navigation (with its POST body), knows the script
// functions the test declares, records every call of them with copies of
// the arguments, and lets the test play the page: complete a document,
// call window.external.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/page_host.h"

namespace kvweb {

class TScriptedPageHost final : public IPageHost {
 public:
  struct TNavigation {
    std::string url;
    std::optional<std::string> post_body;  // none for a plain navigation
  };
  struct TCall {
    std::string name;
    std::vector<VARIANT> args;  // copies, owned by the host
  };

  TScriptedPageHost() = default;
  ~TScriptedPageHost() override;
  TScriptedPageHost(const TScriptedPageHost&) = delete;
  TScriptedPageHost& operator=(const TScriptedPageHost&) = delete;

  // The page's script has a function `name`; calling it answers `result`
  // (S_OK, or DISP_E_EXCEPTION for a function that throws).
  void DeclareFunction(const std::string& name, HRESULT result = S_OK);
  // Asking about functions fails with `failure` (S_OK again: answers).
  void FailScriptQuestions(HRESULT failure) { question_failure_ = failure; }

  // The page completed a document: the module's notice runs now.
  void CompleteDocument();
  // The page calls window.external.METHOD(args...). As in the browser, the
  // call arrives only when the page (the last navigation) is of the origin
  // SetExternalOrigin named.
  void CallExternal(const std::string& method, const std::vector<std::string>& args = {});

  const std::vector<TNavigation>& Navigations() const { return navigations_; }
  const std::vector<TCall>& Calls() const { return calls_; }
  // The calls of one function, in order.
  std::vector<const TCall*> CallsOf(const std::string& name) const;

  void Navigate(const std::string& url) override;
  void NavigatePost(const std::string& url, const std::string& body) override;
  HRESULT HasScriptMethod(const std::string& name) override;
  HRESULT CallScriptMethod(const std::string& name, const std::vector<VARIANT>& args) override;
  void OnDocumentComplete(std::function<void()> notice) override { document_complete_ = std::move(notice); }
  void OnExternalCall(ExternalCall handler) override { external_ = std::move(handler); }
  void SetExternalOrigin(const std::string& url) override { external_origin_ = PageOrigin(url); }

 private:
  std::map<std::string, HRESULT> functions_;
  HRESULT question_failure_ = S_OK;
  std::vector<TNavigation> navigations_;
  std::vector<TCall> calls_;
  std::function<void()> document_complete_;
  ExternalCall external_;
  std::string external_origin_;
};

// Texts for test messages: an argument as the script would see it
// ("undefined", "35.5", "\"P1\"", "new Date(...)", "[...]").
std::string ScriptValueText(const VARIANT& value);

}  // namespace kvweb
