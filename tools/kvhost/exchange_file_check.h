// kvhost's own look over an exchange file before its import: the import
// reads what it can and says nothing of what it could not (a latitude
// "abc" becomes 0, an id given twice binds two elements to one object), so
// a surveyor is told here, element by element with its line, what the
// import will take differently from what the file says.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

struct ExchangeFileFinding {
  int line = 0;
  std::string text;  // "Point 'P1' (id 10): Lat 'abc' is no number"
};

// What in the exchange file at `path` the import cannot take as written:
// numbers that do not read, latitudes beyond ±90 and longitudes beyond
// -180..360 degrees, an id given to two elements, and (in a whole file,
// which holds every element it refers to) a reference to an id no element
// has. A file the parser cannot read gives one finding, and the import
// says why it fails; one in a code page that declares no encoding gives
// none, as the import names the code pages it reads as.
std::vector<ExchangeFileFinding> CheckExchangeFile(const std::string& path);

// The references in the exchange file at `path` to an id no element of
// the file has, whatever the file says it is: what an export of a part
// wrote but could not carry. A file the parser cannot read gives one
// finding.
std::vector<ExchangeFileFinding> UnheldReferences(const std::string& path);

}  // namespace kvhost
