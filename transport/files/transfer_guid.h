#pragma once
// The guid that names a transfer. It arrives from the network (offers, Bind
// lines) and becomes a file name in FileTmp, so nothing but the braced form
// StringFromCLSID prints may pass: no separator, dot or other path piece can
// then leave that folder.
#include <string_view>

namespace TSIP {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits of either
// case, exactly 38 characters.
bool IsTransferGuid(std::string_view text);

// Transfers are looked up by guid ignoring case.
bool SameTransferGuid(std::string_view a, std::string_view b);

}  // namespace TSIP
