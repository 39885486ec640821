/*
 * Builds a registry script from the class id, name, description and type library and has
 * kv::RunRegistryScript register or unregister it. The module path stays out of the script text:
 * it is passed as the MODULE replacement, for which the script holds %MODULE%.
 */
#include "reports/engines/item_session/engine_registration.h"

#include <string>

#include "framework/module/module_instance.h"
#include "platform/com/guid_text.h"
#include "platform/com/registrar.h"

namespace {

// A text inside a script's single quotes.
std::string Quoted(std::string text) {
  // Resuming at `at + 2` steps over the quote and its new double, so it's becomes it''s and the
  // loop ends.
  for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, 1, '\'');
  return "'" + text + "'";
}

}  // namespace

HRESULT UpdateEngineRegistration(REFCLSID clsid, const char* name, const char* description, REFGUID libid,
                                 bool do_register) {
  const std::string id = kv::GuidToText(clsid);
  const std::string progid = std::string("Korvel.") + name;
  const std::string text = Quoted(description);
  const std::string script =
      "HKCR\n{\n"
      "  " + progid + ".1 = s " + text + "\n  {\n    CLSID = s '" + id + "'\n  }\n"
      "  " + progid + " = s " + text + "\n  {\n    CLSID = s '" + id + "'\n    CurVer = s '" + progid + ".1'\n  }\n"
      "  NoRemove CLSID\n  {\n"
      "    ForceRemove " + id + " = s " + text + "\n    {\n"
      "      ProgID = s '" + progid + ".1'\n"
      "      VersionIndependentProgID = s '" + progid + "'\n"
      "      ForceRemove 'Programmable'\n"
      "      InprocServer32 = s '%MODULE%'\n      {\n        val ThreadingModel = s 'Both'\n      }\n"
      "      'TypeLib' = s '" + kv::GuidToText(libid) + "'\n"
      "    }\n  }\n}\n";
  // The path goes inside quotes: its own single quotes are doubled.
  std::string module = GetModuleFileName(GetModuleInstance());
  // The script already has quotes round %MODULE%, so the outer pair that Quoted adds is cut off
  // and only the doubling stays.
  const std::string quoted = Quoted(module);
  return kv::RunRegistryScript(script, {{"MODULE", quoted.substr(1, quoted.size() - 2)}}, do_register);
}
