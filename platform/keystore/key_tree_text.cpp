// Text form of a key tree, one record a line:
//   kvkeys 1                       first line
//   K <TAB> part <TAB> part ...    a key, by its path components (a part
//                                  may hold a backslash); keys come in the
//                                  order they were made, parents first
//   V <TAB> name <TAB> S|D|B <TAB> data
//                                  a value of the key on the last K line
// Every field is escaped (\\ \t \n \r and \xHH for other control bytes), so
// names and texts may hold any byte; D data is decimal, B data is hex.
#include <cstdio>

#include "platform/keystore/key_tree.h"

namespace kv {

namespace {

constexpr std::string_view kHeader = "kvkeys 1";

// Raw tabs and newlines must not reach the output, because Parse cuts the text into lines and
// fields before it unescapes anything. Byte 0x01 becomes \x01, while bytes from 0x80 up pass
// unchanged, so UTF-8 text stays as it is.
void Escape(std::string_view in, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  for (char c : in) {
    // Where plain char is signed, a byte such as 0xC3 is negative; uncast, it would count as below
    // 0x20 and index kHex out of range.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          *out += "\\x";
          *out += kHex[u >> 4];
          *out += kHex[u & 15];
        } else {
          *out += c;
        }
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses Escape. On false `out` may already hold the part decoded so far, so callers must drop
// it.
bool Unescape(std::string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out->push_back(in[i]);
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '\\': out->push_back('\\'); break;
      case 't': out->push_back('\t'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 'x': {
        // Here i stands on the x and both digits must follow. For \x4, i is 1 and the size 3, so i
        // + 2 reaches the end and the escape is refused.
        if (i + 2 >= in.size()) return false;
        int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// The result has at least one field, even for an empty line, so Parse may read fields[0]
// unchecked. A trailing tab yields an empty last field, which is how an empty text or binary value
// arrives. The views point into `line` and live no longer than its text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t end = line.find('\t', start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

bool ParseDword(std::string_view s, uint32_t* out) {
  // Ten digits are enough for 4294967295 and keep v far from overflowing 64 bits; the range check
  // below then refuses ten-digit numbers that are too big.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseHex(std::string_view s, std::vector<uint8_t>* out) {
  // Two digits make one byte, so an odd count is malformed; an empty field is valid and gives an
  // empty value.
  if (s.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

// Walks depth first and writes a key's values before its children, because Parse attaches a V line
// to the latest K line.
void KeyTree::SerializeNode(const Node& n, const std::vector<std::string>& path, std::string* out) {
  // The root has no path, so it gets a line only when it holds values: a bare K, which Parse reads
  // as the root itself.
  if (!path.empty() || !n.values.empty()) {
    *out += 'K';
    for (const auto& p : path) {
      *out += '\t';
      Escape(p, out);
    }
    *out += '\n';
  }
  for (const auto& [name, v] : n.values) {
    *out += "V\t";
    Escape(name, out);
    switch (v.type) {
      case KeyValue::Type::Dword:
        *out += "\tD\t" + std::to_string(v.dword);
        break;
      case KeyValue::Type::Text:
        *out += "\tS\t";
        Escape(v.text, out);
        break;
      case KeyValue::Type::Binary: {
        *out += "\tB\t";
        static const char kHex[] = "0123456789abcdef";
        for (uint8_t b : v.binary) {
          *out += kHex[b >> 4];
          *out += kHex[b & 15];
        }
        break;
      }
    }
    *out += '\n';
  }
  // Going by `order` rather than `children` preserves creation order. Each name in it must also be
  // in `children`, or at() throws.
  for (const auto& name : n.order) {
    std::vector<std::string> sub = path;
    sub.push_back(name);
    SerializeNode(*n.children.at(name), sub, out);
  }
}

std::string KeyTree::Serialize() const {
  std::string out(kHeader);
  out += '\n';
  SerializeNode(*root_, {}, &out);
  return out;
}

bool KeyTree::Parse(std::string_view text, KeyTree* out, std::string* error) {
  // Records go into a local tree that replaces *out only after the last line, so a failure leaves
  // the caller's tree as it was.
  KeyTree tree;
  Node* current = nullptr;
  size_t line_no = 0;
  // Captures line_no by reference, so the message names the line being read at the moment of
  // failure.
  auto fail = [&](const char* what) {
    if (error) *error = "line " + std::to_string(line_no) + ": " + what;
    return false;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then passes the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line_no == 1) {
      if (line != kHeader) return fail("not a key file");
      continue;
    }
    if (line.empty()) continue;
    auto fields = SplitTabs(line);
    if (fields[0] == "K") {
      // Each K line starts again from the root, so it does not depend on the key before it.
      current = tree.root_.get();
      std::string part;
      for (size_t i = 1; i < fields.size(); ++i) {
        if (!Unescape(fields[i], &part) || part.empty()) return fail("bad key name");
        current = current->Child(part);
      }
    } else if (fields[0] == "V") {
      if (!current) return fail("value before any key");
      if (fields.size() != 4) return fail("value needs name, type and data");
      std::string name;
      if (!Unescape(fields[1], &name)) return fail("bad value name");
      KeyValue v;
      if (fields[2] == "D") {
        v.type = KeyValue::Type::Dword;
        if (!ParseDword(fields[3], &v.dword)) return fail("bad number");
      } else if (fields[2] == "S") {
        v.type = KeyValue::Type::Text;
        if (!Unescape(fields[3], &v.text)) return fail("bad text");
      } else if (fields[2] == "B") {
        v.type = KeyValue::Type::Binary;
        if (!ParseHex(fields[3], &v.binary)) return fail("bad binary data");
      } else {
        return fail("unknown value type");
      }
      current->values[name] = std::move(v);
    } else {
      return fail("unknown record");
    }
  }
  if (line_no == 0) {
    line_no = 1;
    return fail("not a key file");
  }
  *out = std::move(tree);
  return true;
}

}  // namespace kv
