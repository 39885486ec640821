// Runs registry scripts, the text form in which a module describes the keys
// its classes need:
//
//   HKCR
//   {
//     Korvel.Thing.1 = s 'Thing' { CLSID = s '{...}' }
//     NoRemove CLSID
//     {
//       ForceRemove {...} = s 'Thing'
//       {
//         InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' }
//       }
//     }
//   }
//
// Only these forms are taken: keys (a bare word or a 'quoted' name), the
// flags NoRemove, ForceRemove and Delete, a key's default value
// (`= s 'text'` or `= d 'number'`) and named values (`val name = s/d ...`).
// Anything else is refused with the line where it stands, before anything
// is written. %NAME% is replaced by the value given for NAME (any case),
// %% by %, before the text is read, so a value meant for a quoted string
// must already have its quotes doubled.
//
// Registering creates every key and sets every value; ForceRemove first
// removes what was there, Delete removes the key. Unregistering removes
// ForceRemove keys whole, walks into NoRemove keys, removes values and
// removes a plain key once nothing is left below it, so keys that other
// scripts share survive.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/keystore/key_tree.h"

// The script was not understood (kv::LastRegistrarError says where).
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);

namespace kv {

using RegistrarReplacements = std::vector<std::pair<std::string, std::string>>;

// Runs a script against the process registry as one transaction.
HRESULT RunRegistryScript(std::string_view script, const RegistrarReplacements& replacements,
                          bool do_register);

// The same against a given tree (the registry file is not touched).
HRESULT ApplyRegistryScript(std::string_view script, const RegistrarReplacements& replacements,
                            bool do_register, KeyTree& tree, std::string* error);

// Why the last script of this thread was refused ("line N: ...").
std::string LastRegistrarError();

}  // namespace kv
