#include "tools/kvhost/exchange_file_check.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <strings.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "platform/xml/xml_declared_code_page.h"
#include "platform/xml/xml_safe_parse.h"
#include "platform/xml/xml_undeclared_encoding.h"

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

// What an attribute holds, by its name in any case.
enum class AttributeKind { kOther, kId, kReference, kNumber };

// Every attribute of every element is looked up here, so the names are
// folded to lower case once and found by hashing rather than compared one
// by one.
class AttributeKinds {
 public:
  AttributeKinds() {
    for (const char* name : kReferenceAttributes) Add(name, AttributeKind::kReference);
    for (const char* name : kNumberAttributes) Add(name, AttributeKind::kNumber);
    Add("id", AttributeKind::kId);
  }

  AttributeKind Of(const xmlChar* name) const {
    char folded[kLongest + 1];
    size_t length = 0;
    for (; name[length] != 0; ++length) {
      if (length == kLongest) return AttributeKind::kOther;
      folded[length] = static_cast<char>(std::tolower(name[length]));
    }
    const auto found = kinds_.find(std::string_view(folded, length));
    return found == kinds_.end() ? AttributeKind::kOther : found->second;
  }

 private:
  static constexpr size_t kLongest = 32;  // longer than any name of ours

  void Add(const char* name, AttributeKind kind) {
    std::string& folded = names_.emplace_back(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    kinds_.try_emplace(folded, kind);
  }

  std::deque<std::string> names_;  // the keys' text, which stays in place
  std::unordered_map<std::string_view, AttributeKind> kinds_;
};

// A decimal number written the way the file writes them (a point before the
// decimals, whatever the machine's locale), blanks around it allowed.
bool ReadNumber(std::string_view text, double* value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(*value);
}

// One attribute of an element as the parser hands it over: its local name
// and its value, which points into the parser's buffer.
struct Attribute {
  const xmlChar* name;
  std::string_view value;
};

std::string_view ValueOf(const std::vector<Attribute>& attributes, const char* name) {
  for (const Attribute& a : attributes)
    if (NameIs(a.name, name)) return a.value;
  return {};
}

// "Point 'P1' (id 10)": the element as a surveyor finds it in the file.
std::string Describe(std::string_view element, std::string_view name, std::string_view id) {
  std::string text(element);
  if (!name.empty()) text.append(" '").append(name) += "'";
  if (!id.empty()) text.append(" (id ").append(id) += ")";
  return text;
}

std::string Describe(const xmlChar* element, const std::vector<Attribute>& attributes) {
  return Describe(reinterpret_cast<const char*>(element), ValueOf(attributes, "Name"), ValueOf(attributes, "id"));
}

// Reads the file as a stream of start tags: a job of a hundred thousand
// points is looked over without building its whole tree first (which took
// longer than the import itself).
class Checker {
 public:
  // `references_only`: only the references to no element, in any file.
  Checker(xmlParserCtxt* parser, bool references_only) : parser_(parser), references_only_(references_only) {}

  static void OnStartElement(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, int, const xmlChar**,
                             int count, int, const xmlChar** values) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    auto* self = static_cast<Checker*>(parser->_private);
    self->attributes_.clear();
    self->decoded_.clear();
    // Five pointers an attribute: name, prefix, namespace, value, value's end.
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = values + 5 * i;
      std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
      // The parser hands over a value with a reference in it ("C&amp;D") still
      // escaped; the element is named to the user as the file means it.
      if (value.find('&') != std::string_view::npos) {
        xmlChar* text = xmlStringLenDecodeEntities(parser, a[3], static_cast<int>(a[4] - a[3]), XML_SUBSTITUTE_REF, 0,
                                                   0, 0);
        if (text != nullptr) {
          value = self->decoded_.emplace_back(reinterpret_cast<const char*>(text));
          xmlFree(text);
        }
      }
      self->attributes_.push_back({a[0], value});
    }
    self->Element(name);
  }

  std::vector<ExchangeFileFinding> Finish() {
    if (whole_file_ || references_only_) {
      for (const Reference& reference : references_)
        if (ids_.count(reference.id) == 0)
          findings_.push_back({reference.line, reference.element + ": " + reference.attribute + " '" + reference.id +
                                                   "' names no element of the file" +
                                                   (references_only_ ? "" : "; the import leaves it out")});
    }
    return std::move(findings_);
  }

 private:
  struct Reference {
    int line;
    std::string element;
    std::string attribute;
    std::string id;
  };
  // The first element given an id, described only when a second one is:
  // the parts are short enough to need no allocation of their own.
  struct Identified {
    int line;
    std::string element;
    std::string name;
    std::string id;
  };

  void Add(int line, const xmlChar* element, const std::string& what) {
    findings_.push_back({line, Describe(element, attributes_) + ": " + what});
  }

  void Element(const xmlChar* element) {
    const int line = xmlSAX2GetLineNumber(parser_);
    if (first_) {
      first_ = false;
      const std::string_view status = ValueOf(attributes_, "status");
      whole_file_ = status == "Updated" || status == "3";
      return;  // the root's own attributes are the file's, not an element's
    }
    for (const Attribute& a : attributes_) {
      switch (kinds_.Of(a.name)) {
        case AttributeKind::kId: {
          const auto [first, fresh] = ids_.try_emplace(std::string(a.value));
          if (references_only_) break;
          if (fresh) {
            first->second = {line, reinterpret_cast<const char*>(element), std::string(ValueOf(attributes_, "Name")),
                             std::string(ValueOf(attributes_, "id"))};
          } else {
            const Identified& held = first->second;
            Add(line, element,
                "id '" + std::string(a.value) + "' is given to " + Describe(held.element, held.name, held.id) +
                    " on line " + std::to_string(held.line) + " too; the import takes the two as one");
          }
          break;
        }
        case AttributeKind::kReference:
          references_.push_back({line, Describe(element, attributes_), reinterpret_cast<const char*>(a.name),
                                 std::string(a.value)});
          break;
        case AttributeKind::kNumber:
          if (!references_only_) CheckNumber(line, element, a);
          break;
        case AttributeKind::kOther:
          break;
      }
    }
  }

  void CheckNumber(int line, const xmlChar* element, const Attribute& a) {
    double number = 0;
    const std::string name = reinterpret_cast<const char*>(a.name);
    if (!ReadNumber(a.value, &number)) {
      Add(line, element, name + " '" + std::string(a.value) + "' is no number; the import reads it as 0");
    } else if (NameIs(a.name, "Lat") && std::fabs(number) > 90) {
      Add(line, element, name + " '" + std::string(a.value) + "' is no latitude (beyond 90 degrees)");
    } else if (NameIs(a.name, "Lon") && (number < -180 || number > 360)) {
      Add(line, element, name + " '" + std::string(a.value) + "' is no longitude (beyond -180 to 360 degrees)");
    }
  }

  xmlParserCtxt* parser_;
  const bool references_only_;
  const AttributeKinds kinds_;
  std::vector<Attribute> attributes_;
  std::deque<std::string> decoded_;  // values unescaped, where the parser did not
  bool first_ = true;
  bool whole_file_ = false;
  std::unordered_map<std::string, Identified> ids_;
  std::vector<Reference> references_;
  std::vector<ExchangeFileFinding> findings_;
};

// The parser's own handlers for what a document declares (its entities),
// with every element, text and comment passed to the checker or dropped:
// no tree is built.
xmlSAXHandler StartTagsOnly() {
  xmlSAXHandler handler{};
  xmlSAXVersion(&handler, 2);
  handler.startElementNs = Checker::OnStartElement;
  handler.endElementNs = nullptr;
  handler.characters = nullptr;
  handler.ignorableWhitespace = nullptr;
  handler.cdataBlock = nullptr;
  handler.comment = nullptr;
  handler.processingInstruction = nullptr;
  handler.reference = nullptr;
  handler.error = nullptr;
  handler.warning = nullptr;
  handler.serror = nullptr;
  return handler;
}

// A file in a code page that declares no encoding, which the platform's
// parser refuses before it is read.
bool InUndeclaredCodePage(const std::string& path) {
  std::string bytes;
  kv::xml::ParseProblem problem;
  return kv::xml::ReadXmlFile(path, bytes) == S_OK && kv::xml::RefuseUndeclaredCodePage(bytes, problem);
}

// Whether the file's first line declares an encoding, which the platform's
// parser then weighs against the file's bytes.
bool DeclaresEncoding(const std::string& path) {
  char start[512] = {};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const size_t read = std::fread(start, 1, sizeof start - 1, file);
  std::fclose(file);
  const std::string_view text(start, read);
  return text.substr(0, 5) == "<?xml" && text.substr(0, text.find("?>")).find("encoding") != std::string_view::npos;
}

std::vector<ExchangeFileFinding> Check(const std::string& path, bool references_only) {
  // A file whose declared page gives control characters is refused by the
  // import, which names the code pages it reads as: no finding says more;
  // one declared ISO-8859-1 is read in the page the import reads it in.
  kv::xml::DeclaredCodePage declared;
  if (DeclaresEncoding(path)) {
    std::string bytes;
    kv::xml::ParseProblem problem;
    if (kv::xml::ReadXmlFile(path, bytes) == S_OK && kv::xml::RefuseDeclaredCodePage(bytes, problem, declared))
      return {};
  }
  xmlParserCtxt* parser = xmlCreateFileParserCtxt(path.c_str());
  if (parser == nullptr) return {{0, "the file does not read as XML: it cannot be opened"}};
  // Large files (a job of 100,000 points) are read as they are; the parser
  // keeps no network access and expands no entities.
  xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE |
                                (declared.read_as.empty() ? 0 : XML_PARSE_IGNORE_ENC));
  if (!declared.read_as.empty())
    if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(declared.read_as.c_str()); handler != nullptr)
      xmlSwitchToEncoding(parser, handler);
  xmlSAXHandler handler = StartTagsOnly();
  xmlSAXHandler* own = parser->sax;
  parser->sax = &handler;
  Checker checker(parser, references_only);
  parser->_private = &checker;
  xmlParseDocument(parser);
  parser->sax = own;
  std::vector<ExchangeFileFinding> findings;
  if (!parser->wellFormed && InUndeclaredCodePage(path)) {
    // The import refuses it naming the code pages it reads as: no finding
    // says it first in the parser's words ("indicate encoding !").
  } else if (!parser->wellFormed) {
    const xmlError* error = xmlCtxtGetLastError(parser);
    std::string why = error != nullptr && error->message != nullptr ? error->message : "not well-formed XML";
    while (!why.empty() && why.back() == '\n') why.pop_back();
    findings = {{error != nullptr ? error->line : 0, "the file does not read as XML: " + why}};
  } else {
    findings = checker.Finish();
  }
  if (parser->myDoc != nullptr) xmlFreeDoc(parser->myDoc);
  xmlFreeParserCtxt(parser);
  return findings;
}

}  // namespace

std::vector<ExchangeFileFinding> CheckExchangeFile(const std::string& path) { return Check(path, false); }

std::vector<ExchangeFileFinding> UnheldReferences(const std::string& path) { return Check(path, true); }

}  // namespace kvhost
