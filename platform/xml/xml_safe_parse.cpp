#include "platform/xml/xml_safe_parse.h"

#include <fcntl.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/com/work_meter.h"
#include "platform/xml/xml_declared_code_page.h"
#include "platform/xml/xml_tree.h"
#include "platform/xml/xml_undeclared_encoding.h"

namespace kv::xml {
namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// One error as libxml2 reported it.
struct ReportedError {
  bool seen = false;
  std::string message;
  int line = 0;
  int column = 0;
  int code = 0;
};

// What one parse found out; its callbacks reach it through the parser's
// _private slot, libxml2's thread-wide error channel through its context.
struct ParseState {
  explicit ParseState(ParseProblem& out) : problem(out) {}

  ParseProblem& problem;
  bool refused = false;
  // libxml2 ran out of memory: it stops the parse, often without calling
  // the text ill-formed, and what was read so far would pass for the whole.
  bool out_of_memory = false;
  // The first error of each sort: an encoding error explains the parser
  // errors that follow it; a fatal error is the one that ended the parse.
  ReportedError encoding;
  ReportedError fatal;
  ReportedError other;

  // Streaming: the sink, and room for the texts handed to it.
  ElementSink* sink = nullptr;
  // Streaming on a worker that is metered: the text's size and the
  // elements met so far.
  kv::WorkMeter* meter = nullptr;
  size_t size = 0;
  uint64_t elements = 0;
  std::vector<XmlAttributeView> attributes;
  std::vector<std::string> texts;
};

ParseState& StateOf(void* context) {
  return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

// libxml2's messages end in a line break and some run over two lines.
std::string OneLine(const char* message) {
  std::string line = message != nullptr ? message : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  for (char& c : line)
    if (c == '\n') c = ' ';
  return line;
}

void Keep(ReportedError& slot, const xmlError& error) {
  if (slot.seen) return;
  slot.seen = true;
  slot.message = OneLine(error.message);
  slot.line = error.line;
  slot.column = error.int2;
  slot.code = error.code;
}

void Record(ParseState& state, const xmlError* error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  if (error->code == XML_ERR_NO_MEMORY) state.out_of_memory = true;
  if (error->domain == XML_FROM_I18N)
    Keep(state.encoding, *error);
  else if (error->level == XML_ERR_FATAL)
    Keep(state.fatal, *error);
  else
    Keep(state.other, *error);
}

void RecordParserError(void* context, xmlErrorPtr error) { Record(StateOf(context), error); }
void RecordThreadError(void* state, xmlErrorPtr error) { Record(*static_cast<ParseState*>(state), error); }

// Errors raised outside the parser's context (an input that cannot be
// converted from its encoding) go to libxml2's thread-wide channel, which
// prints them on standard error unless a handler takes them: this parse's
// state takes them while it runs.
class ThreadErrorsToState {
 public:
  explicit ThreadErrorsToState(ParseState& state)
      : handler_(xmlStructuredError), context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(&state, RecordThreadError);
  }
  ~ThreadErrorsToState() { xmlSetStructuredErrorFunc(context_, handler_); }
  ThreadErrorsToState(const ThreadErrorsToState&) = delete;
  ThreadErrorsToState& operator=(const ThreadErrorsToState&) = delete;

 private:
  xmlStructuredErrorFunc handler_;
  void* context_;
};

// A rule refuses the text: the parse stops here, and this is the reason.
void Refuse(void* context, ParseProblem::Kind kind, std::string reason) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  ParseState& state = StateOf(context);
  if (!state.refused) {
    state.refused = true;
    state.problem.kind = kind;
    state.problem.reason = std::move(reason);
    if (parser->input != nullptr) {
      state.problem.line = parser->input->line;
      state.problem.column = parser->input->col;
    }
  }
  xmlStopParser(parser);
}

// Any entity declaration stops the parse: the platform's documents never
// need one, and refusing them all closes external entities and expansion
// bombs alike.
void RefuseEntityDeclaration(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(context, ParseProblem::Kind::kUnsafe,
         "it declares the entity \"" + OneLine(reinterpret_cast<const char*>(name)) +
             "\", and entity declarations are refused");
}

void RefuseUnparsedEntity(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
  RefuseEntityDeclaration(context, name, 0, nullptr, nullptr, nullptr);
}

void RefuseReference(void* context, const xmlChar* name) {
  Refuse(context, ParseProblem::Kind::kUnsafe,
         "the entity reference \"&" + OneLine(reinterpret_cast<const char*>(name)) + ";\" cannot be resolved");
}

void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  Refuse(context, ParseProblem::Kind::kUnsafe,
         "it has a document type declaration, and no document type is read");
}

void Harden(xmlSAXHandler* sax) {
  sax->entityDecl = RefuseEntityDeclaration;
  sax->unparsedEntityDecl = RefuseUnparsedEntity;
  sax->serror = RecordParserError;
}

// The reason of a text that did not parse, from what libxml2 reported.
void Conclude(ParseState& state) {
  ParseProblem& problem = state.problem;
  if (state.refused) return;
  const ReportedError& first =
      state.encoding.seen ? state.encoding : state.fatal.seen ? state.fatal : state.other;
  problem.kind = ParseProblem::Kind::kNotWellFormed;
  problem.line = first.line != 0 ? first.line : state.fatal.line;
  problem.column = first.line != 0 ? first.column : state.fatal.column;
  if (!first.seen) {
    problem.reason = "the parser gave no reason";
  } else if (&first == &state.encoding) {
    problem.reason = "the text is not valid in its encoding (" + first.message + ")";
  } else if (first.code == XML_ERR_ATTRIBUTE_NOT_FINISHED && first.message.find("too long") != std::string::npos) {
    problem.kind = ParseProblem::Kind::kTooLarge;
    problem.reason = "an attribute value is longer than the parser's limit of " +
                     std::to_string(XML_MAX_TEXT_LENGTH) + " characters";
  } else if (first.message.find("Excessive depth") != std::string::npos) {
    problem.kind = ParseProblem::Kind::kTooLarge;
    problem.reason = "the elements are nested deeper than the parser's limit of " +
                     std::to_string(xmlParserMaxDepth) + " levels";
  } else if (first.message.find("XML_PARSE_HUGE") != std::string::npos ||
             first.message.find("huge") != std::string::npos) {
    problem.kind = ParseProblem::Kind::kTooLarge;
    problem.reason = first.message;
  } else {
    problem.reason = first.message;
  }
}

bool IsBlankText(const xmlChar* text) {
  for (const xmlChar* p = text; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Drops whitespace-only text; the first entity reference left, if any.
xmlNodePtr Tidy(xmlNodePtr parent) {
  for (xmlNodePtr node = parent->children; node != nullptr;) {
    xmlNodePtr next = node->next;
    if (node->type == XML_ENTITY_REF_NODE) return node;
    if (node->type == XML_TEXT_NODE && IsBlankText(node->content) && xmlNodeGetSpacePreserve(parent) != 1) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    } else if (node->type == XML_ELEMENT_NODE) {
      if (xmlNodePtr left = Tidy(node)) return left;
    }
    node = next;
  }
  return nullptr;
}

// Streaming: a name with its prefix, and an attribute value in which the
// parser left "&#38;" for each ampersand (it keeps entity references for a
// tree to resolve; with no entity declared, that is the only one).
std::string_view Qualified(const xmlChar* prefix, const xmlChar* local, std::string& room) {
  if (prefix == nullptr) return reinterpret_cast<const char*>(local);
  room = reinterpret_cast<const char*>(prefix);
  room += ':';
  room += reinterpret_cast<const char*>(local);
  return room;
}

std::string_view Unescaped(std::string_view value, std::string& room) {
  room.clear();
  for (size_t at = 0; at < value.size();) {
    if (value.compare(at, 5, "&#38;") == 0) {
      room += '&';
      at += 5;
    } else {
      room += value[at++];
    }
  }
  return room;
}

// How far into its text the parser is, in the text's own bytes. libxml2
// converts a text in another encoding (an exchange file's UTF-16) to UTF-8
// before parsing it, whole or a chunk at a time, and counts the bytes it
// converted: the parser's place in the converted text, scaled to those.
uint64_t BytesParsed(xmlParserCtxtPtr parser) {
  const xmlParserInputPtr input = parser->input;
  if (input == nullptr || input->base == nullptr) return 0;
  const uint64_t place = input->consumed + static_cast<uint64_t>(input->cur - input->base);
  if (input->buf == nullptr || input->buf->encoder == nullptr) return place;
  const uint64_t converted = input->consumed + static_cast<uint64_t>(input->end - input->base);
  if (converted == 0) return 0;
  return static_cast<uint64_t>(static_cast<double>(input->buf->rawconsumed) * static_cast<double>(place) /
                               static_cast<double>(converted));
}

// The meter hears of the parse once every so many elements: a report costs
// more than an element.
constexpr uint64_t kElementsPerReport = 1024;

void StreamStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int,
                        const xmlChar**, int count, int, const xmlChar** attributes) {
  ParseState& state = StateOf(context);
  if (state.refused) return;
  if (state.meter != nullptr && ++state.elements % kElementsPerReport == 0)
    state.meter->NoteRead(BytesParsed(static_cast<xmlParserCtxtPtr>(context)), state.size, state.elements);
  // Room for the name and for each attribute's name and value, made before
  // any view into it is taken.
  const size_t needed = 1 + 2 * static_cast<size_t>(count);
  if (state.texts.size() < needed) state.texts.resize(needed);
  state.attributes.clear();
  for (int i = 0; i < count; ++i) {
    const xmlChar* const* a = attributes + 5 * i;
    std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
    if (value.find('&') != std::string_view::npos) value = Unescaped(value, state.texts[2 + 2 * i]);
    state.attributes.push_back({Qualified(a[1], a[0], state.texts[1 + 2 * i]), value});
  }
  const std::string_view namespace_uri = uri != nullptr ? reinterpret_cast<const char*>(uri) : "";
  state.sink->StartElement(Qualified(prefix, local, state.texts[0]), namespace_uri, state.attributes);
}

void StreamEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  ParseState& state = StateOf(context);
  if (!state.refused) state.sink->EndElement();
}

// One parse by the rules: the parser, the state its callbacks share, and
// the problem it reports (into the caller's, or one of its own).
class SafeParse {
 public:
  SafeParse(size_t size, ParseProblem* problem) : state_(problem != nullptr ? *problem : unused_) {
    InitLibrary();
    state_.problem = ParseProblem();
    if (size > static_cast<size_t>(INT_MAX)) {
      Fail("the text is larger than the parser's limit of 2 GB");
      return;
    }
    parser_ = xmlNewParserCtxt();
    if (parser_ == nullptr) {
      Fail("there is not enough memory to parse it");
      return;
    }
    parser_->_private = &state_;
    Harden(parser_->sax);
  }
  ~SafeParse() {
    if (parser_ != nullptr) xmlFreeParserCtxt(parser_);
  }
  SafeParse(const SafeParse&) = delete;
  SafeParse& operator=(const SafeParse&) = delete;

  // Null when the parse cannot even start (the problem says why).
  xmlParserCtxtPtr Parser() const { return parser_; }
  ParseState& State() { return state_; }

  // The tree the parse made (none when streaming), or null; `well_formed`
  // says what the parser found.
  xmlDocPtr Run(const char* data, size_t size, const char* url, const char* encoding, int options,
                bool& well_formed) {
    if (encoding == nullptr && RefuseUndeclaredCodePage(std::string_view(data, size), state_.problem)) {
      state_.refused = true;
      well_formed = false;
      return nullptr;
    }
    DeclaredCodePage declared;
    if (encoding == nullptr && RefuseDeclaredCodePage(std::string_view(data, size), state_.problem, declared)) {
      state_.refused = true;
      well_formed = false;
      return nullptr;
    }
    // Read in that page whatever the declaration says.
    if (!declared.read_as.empty()) {
      encoding = declared.read_as.c_str();
      options |= XML_PARSE_IGNORE_ENC;
      state_.problem.read_otherwise = declared.note;
    }
    const ThreadErrorsToState errors(state_);
    xmlDocPtr doc = xmlCtxtReadMemory(parser_, data, static_cast<int>(size), url, encoding, options);
    well_formed = parser_->wellFormed != 0;
    // An exchange file of 100,000 points whose conversion from UTF-16 ran
    // out of memory read as a document without its root.
    if ((state_.out_of_memory || parser_->errNo == XML_ERR_NO_MEMORY) && !state_.refused) {
      well_formed = false;
      Fail("there is not enough memory to parse it");
    }
    return doc;
  }

 private:
  void Fail(const char* reason) {
    state_.refused = true;
    state_.problem.kind = ParseProblem::Kind::kTooLarge;
    state_.problem.reason = reason;
  }

  ParseProblem unused_;
  ParseState state_;
  xmlParserCtxtPtr parser_ = nullptr;
};

}  // namespace

std::string_view ParseProblem::Verdict() const {
  switch (kind) {
    case Kind::kUnsafe: return "refused as unsafe";
    case Kind::kTooLarge: return "refused as too large";
    default: return "not well-formed";
  }
}

std::string ParseProblem::Describe() const {
  std::string text;
  if (line > 0) {
    text = "line " + std::to_string(line);
    if (column > 0) text += ", column " + std::to_string(column);
    text += ": ";
  }
  return text + reason;
}

xmlDocPtr ParseSafely(const char* data, size_t size, const char* url, bool ignore_declared_encoding,
                      ParseProblem* problem) {
  SafeParse parse(size, problem);
  if (parse.Parser() == nullptr) return nullptr;
  ParseState& state = parse.State();
  bool well_formed = false;
  xmlDocPtr doc = parse.Run(data, size, url, ignore_declared_encoding ? "UTF-8" : nullptr,
                            kParseOptions | (ignore_declared_encoding ? XML_PARSE_IGNORE_ENC : 0), well_formed);
  if (doc != nullptr && well_formed && !state.refused) {
    const xmlNodePtr left = Tidy(reinterpret_cast<xmlNodePtr>(doc));
    if (left == nullptr) return doc;
    state.refused = true;
    state.problem.kind = ParseProblem::Kind::kUnsafe;
    state.problem.reason = "the entity reference \"&" + OneLine(reinterpret_cast<const char*>(left->name)) +
                           ";\" cannot be resolved";
    state.problem.line = static_cast<int>(xmlGetLineNo(left));
  }
  if (doc != nullptr) xmlFreeDoc(doc);
  Conclude(state);
  return nullptr;
}

bool StreamSafely(const char* data, size_t size, const char* url, ElementSink& sink, ParseProblem* problem) {
  SafeParse parse(size, problem);
  if (parse.Parser() == nullptr) return false;
  ParseState& state = parse.State();
  state.sink = &sink;
  state.meter = kv::ThreadWorkMeter();
  state.size = size;
  xmlSAXHandler* sax = parse.Parser()->sax;
  // Nothing but the elements: no document node, no declarations kept, no
  // text, no comments. A document type is refused once its internal part
  // is read, so that an entity declaration in it is named as the reason.
  sax->startDocument = nullptr;
  sax->endDocument = nullptr;
  sax->internalSubset = nullptr;
  sax->elementDecl = nullptr;
  sax->attributeDecl = nullptr;
  sax->notationDecl = nullptr;
  sax->externalSubset = RefuseDocumentType;
  sax->reference = RefuseReference;
  sax->characters = nullptr;
  sax->ignorableWhitespace = nullptr;
  sax->cdataBlock = nullptr;
  sax->comment = nullptr;
  sax->processingInstruction = nullptr;
  sax->startElementNs = StreamStartElement;
  sax->endElementNs = StreamEndElement;
  bool well_formed = false;
  xmlDocPtr doc = parse.Run(data, size, url, nullptr, kParseOptions, well_formed);
  if (doc != nullptr) xmlFreeDoc(doc);
  if (well_formed && !state.refused) {
    if (state.meter != nullptr) state.meter->NoteRead(size, size, state.elements);
    return true;
  }
  Conclude(state);
  return false;
}

HRESULT ReadXmlFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ResultOfErrno(errno);
  struct stat info {};
  HRESULT hr = fstat(fd, &info) != 0 ? ResultOfErrno(errno) : S_ISDIR(info.st_mode) ? E_ACCESSDENIED : S_OK;
  // Straight into a text of the file's size; anything beyond it (a file
  // that grows, or one of no known size) through a piece on the stack.
  if (SUCCEEDED(hr) && info.st_size > 0) bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  char piece[65536];
  while (SUCCEEDED(hr)) {
    const bool inside = done < bytes.size();
    const ssize_t got = inside ? read(fd, bytes.data() + done, bytes.size() - done) : read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) hr = ResultOfErrno(errno);
    if (got <= 0) break;
    if (!inside) {
      bytes.resize(done);
      bytes.append(piece, static_cast<size_t>(got));
    }
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  close(fd);
  return hr;
}

}  // namespace kv::xml
