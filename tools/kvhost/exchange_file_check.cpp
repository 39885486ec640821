#include "tools/kvhost/exchange_file_check.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <map>
#include <sstream>

namespace kvhost {

namespace {

// The attributes that hold a number (a length, an angle, a count, a
// precision), in the file's own spelling.
constexpr const char* kNumberAttributes[] = {
    "Lat",     "Lon",     "EllHt",    "N",          "E",           "Elev",         "X",        "Y",
    "Z",       "AntHt",   "DX",       "DY",         "DZ",          "SX",           "SY",       "SZ",
    "CorrXY",  "CorrXZ",  "CorrYZ",   "HDOP",       "VDOP",        "Duration",     "Epochs",   "GPSCount",
    "GLNCount", "OffsetAz", "OffsetAlong", "OffsetAcross", "OffsetHt", "Azimuth", "HA",     "ZA",
    "SD",      "Height",  "FocalLength", "PPX",     "PPY",         "ResX",         "ResY",     "RYZ",
    "RZX",     "RXY",     "TopWire",  "MidWire",    "BtmWire",     "Distance",     "StdDev"};

// The attributes that name another element by its id.
constexpr const char* kReferenceAttributes[] = {"Point", "Station", "Base", "Run", "Camera"};

bool NameIs(const xmlChar* name, const char* wanted) {
  return strcasecmp(reinterpret_cast<const char*>(name), wanted) == 0;
}

template <size_t N>
bool OneOf(const xmlChar* name, const char* const (&names)[N]) {
  for (const char* wanted : names)
    if (NameIs(name, wanted)) return true;
  return false;
}

std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

std::string ValueOf(xmlAttr* attribute) {
  xmlChar* value = xmlNodeListGetString(attribute->doc, attribute->children, 1);
  std::string text = Text(value);
  xmlFree(value);
  return text;
}

std::string AttributeOf(xmlNode* element, const char* name) {
  for (xmlAttr* a = element->properties; a != nullptr; a = a->next)
    if (NameIs(a->name, name)) return ValueOf(a);
  return {};
}

// A decimal number written the way the file writes them (a point before the
// decimals, whatever the machine's locale), blanks around it allowed.
bool ReadNumber(const std::string& text, double* value) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> std::ws >> *value;
  if (in.fail()) return false;
  in >> std::ws;
  return in.eof() && std::isfinite(*value);
}

// "Point 'P1' (id 10)": the element as a surveyor finds it in the file.
std::string Describe(xmlNode* element) {
  std::string text = Text(element->name);
  if (const std::string name = AttributeOf(element, "Name"); !name.empty()) text += " '" + name + "'";
  if (const std::string id = AttributeOf(element, "id"); !id.empty()) text += " (id " + id + ")";
  return text;
}

class Checker {
 public:
  std::vector<ExchangeFileFinding> Run(xmlNode* root) {
    whole_file_ = AttributeOf(root, "status") == "Updated" || AttributeOf(root, "status") == "3";
    for (xmlNode* child = root->children; child != nullptr; child = child->next) Walk(child);
    if (whole_file_) {
      for (const Reference& reference : references_)
        if (ids_.count(reference.id) == 0)
          Add(reference.element, std::string(reference.attribute) + " '" + reference.id +
                                     "' names no element of the file; the import leaves it out");
    }
    return std::move(findings_);
  }

 private:
  struct Reference {
    xmlNode* element;
    std::string attribute;
    std::string id;
  };

  void Add(xmlNode* element, const std::string& what) {
    findings_.push_back({static_cast<int>(xmlGetLineNo(element)), Describe(element) + ": " + what});
  }

  void Walk(xmlNode* element) {
    if (element->type != XML_ELEMENT_NODE) return;
    for (xmlAttr* a = element->properties; a != nullptr; a = a->next) {
      const std::string value = ValueOf(a);
      const std::string name = Text(a->name);
      if (NameIs(a->name, "id")) {
        const auto [first, fresh] = ids_.emplace(value, element);
        if (!fresh)
          Add(element, "id '" + value + "' is given to " + Describe(first->second) + " on line " +
                           std::to_string(xmlGetLineNo(first->second)) + " too; the import takes the two as one");
      } else if (OneOf(a->name, kReferenceAttributes)) {
        references_.push_back({element, name, value});
      } else if (OneOf(a->name, kNumberAttributes)) {
        double number = 0;
        if (!ReadNumber(value, &number)) {
          Add(element, name + " '" + value + "' is no number; the import reads it as 0");
        } else if (NameIs(a->name, "Lat") && std::fabs(number) > 90) {
          Add(element, name + " '" + value + "' is no latitude (beyond 90 degrees)");
        } else if (NameIs(a->name, "Lon") && (number < -180 || number > 360)) {
          Add(element, name + " '" + value + "' is no longitude (beyond -180 to 360 degrees)");
        }
      }
    }
    for (xmlNode* child = element->children; child != nullptr; child = child->next) Walk(child);
  }

  bool whole_file_ = false;
  std::map<std::string, xmlNode*> ids_;
  std::vector<Reference> references_;
  std::vector<ExchangeFileFinding> findings_;
};

}  // namespace

std::vector<ExchangeFileFinding> CheckExchangeFile(const std::string& path) {
  // Large files (a job of 100,000 points) are read as they are; the parser
  // keeps no network access and expands no entities.
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                                       XML_PARSE_HUGE);
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    std::string why = error != nullptr && error->message != nullptr ? error->message : "not well-formed XML";
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return {{error != nullptr ? error->line : 0, "the file does not read as XML: " + why}};
  }
  std::vector<ExchangeFileFinding> findings;
  if (xmlNode* root = xmlDocGetRootElement(doc); root != nullptr) findings = Checker().Run(root);
  xmlFreeDoc(doc);
  return findings;
}

}  // namespace kvhost
