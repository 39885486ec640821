// The texts of the XML dump: escaping, the cut of a view's reserved
// sections, setting values as text, and the configuration pages of a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regkeys/registry_keys.h"
#include "platform/xml/xml_characters.h"

namespace xmldump {

// `text` made safe for an element's text or a quoted attribute: '&', '<',
// '>' and '"' escaped; what XML 1.0 cannot hold (control characters other
// than tab, line feed and carriage return, U+FFFE, U+FFFF, surrogates, bytes
// that are no UTF-8) dropped.
std::string EscapeXml(std::string_view text);

// Notes in `lost` each line of `text` that loses characters in EscapeXml,
// as `where` holds it (a tab of the dump), each line once.
void NoteLostLines(std::string_view where, std::string_view text, std::vector<kv::xml::XmlLostText>* lost);

// The view's text without its reserved sections: each begins at
// "<DumpOrder>" and ends two characters (the line end) after the next
// "</DumpOrder>", never past the end of the text. The search goes on
// behind each cut; an opening tag without a closing one after it ends it,
// and the rest stays as it is, that tag included.
std::string CutDumpOrderSections(std::string_view text);

// A stored value as the dump writes it, by its type code: none (the value
// is left out) for a record (type code 1); empty for no value (0); signed
// (2) and unsigned (3) integers widened to 32 bits as decimal digits; a
// 4- or 8-byte floating-point number (4) with 5 decimals in the user's
// decimal separator (another size: empty); a text (5) as stored. Of a
// value holding several elements, the first one is written.
std::optional<std::string> SettingValueText(const TTypedKeyValue& value);

// Whether a value of that name is a secret the dump never writes.
bool IsSecretValueName(std::string_view name);

// Appends the page of `key`: four blanks, <Page Title="NAME"> CR LF, a
// <Property> line (six blanks) per shown value in name order, the pages of
// its sub-keys in their order, then four blanks, </Page> CR LF. A value
// named "<name> Present" (more than 8 characters) is not shown itself; when
// it reads "0" the value <name> is not shown either.
void AppendConfigurationPage(const TGenericRegistryKey& key, std::string& text);

}  // namespace xmldump
