/*
 * Runs registry scripts that add or remove keys and values under HKCR. A script passes through
 * Substitute, Tokenize and Parser, which yield a tree of nodes; Register or Unregister then walks
 * that tree and changes a KeyTree. Parsing ends before the first change, so a faulty script leaves
 * the tree as it was. ApplyRegistryScript works on a tree the caller holds, RunRegistryScript on
 * the registry itself through UpdateRegistry.
 */
#include "platform/com/registrar.h"

#include <memory>
#include <optional>

#include "platform/com/registry.h"

namespace kv {

namespace {

// Written by RunRegistryScript alone; ApplyRegistryScript gives its text through `error`. Success
// does not clear it.
thread_local std::string t_last_error;

// Folds ASCII letters only; other bytes have to match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct ScriptError {
  size_t line;
  std::string what;
};

// Replaces %NAME% line by line so that errors keep their line numbers.
std::optional<ScriptError> Substitute(std::string_view in, const RegistrarReplacements& repl, std::string* out) {
  size_t line = 1;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\n') ++line;
    if (c != '%') {
      out->push_back(c);
      continue;
    }
    size_t end = in.find('%', i + 1);
    size_t eol = in.find('\n', i + 1);
    // Both percent signs must stand on one line. Without a further newline `eol` is npos, the
    // largest value, so the test passes on the last line too.
    if (end == std::string_view::npos || end > eol) return ScriptError{line, "unclosed %"};
    std::string_view name = in.substr(i + 1, end - i - 1);
    // "%%" stands for one percent sign.
    if (name.empty()) {
      out->push_back('%');
    } else {
      const std::string* value = nullptr;
      // The search does not stop at a match, so of two entries with the same name the later one
      // wins.
      for (const auto& [k, v] : repl)
        if (EqualNoCase(k, name)) value = &v;
      if (!value) return ScriptError{line, "unknown replacement %" + std::string(name) + "%"};
      *out += *value;
    }
    // Goes on after the closing percent sign. The inserted value is not scanned again, so a
    // percent sign in it stays as it is.
    i = end;
  }
  return std::nullopt;
}

enum class TokenKind { Open, Close, Equals, Word, Quoted, End };
struct Token {
  TokenKind kind;
  std::string text;
  size_t line;
};

// Splits the text into tokens and closes the list with an End token, which Parser relies on to
// stop. For example, Foo = s 'x' gives Word, Equals, Word, Quoted, End.
std::optional<ScriptError> Tokenize(std::string_view s, std::vector<Token>* out) {
  size_t line = 1;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // Blanks only separate tokens, and line ends count for nothing but the line number.
      ++i;
    } else if (c == '{' && i + 1 < s.size() && std::string_view(" \t\r\n{}='").find(s[i + 1]) == std::string_view::npos) {
      // A braced class id is a name: "{" opens a block only when a blank follows.
      size_t close = s.find('}', i);
      // A blank, an opening brace, an equals sign or a quote before the closing brace means the
      // name was never closed.
      size_t stop = s.find_first_of(" \t\r\n{='", i + 1);
      if (close == std::string_view::npos || (stop != std::string_view::npos && stop < close))
        return ScriptError{line, "unclosed braced name"};
      // The braces stay in the text, as they are part of the key's name.
      out->push_back({TokenKind::Word, std::string(s.substr(i, close - i + 1)), line});
      i = close + 1;
    } else if (c == '{' || c == '}' || c == '=') {
      out->push_back({c == '{' ? TokenKind::Open : c == '}' ? TokenKind::Close : TokenKind::Equals, {}, line});
      ++i;
    } else if (c == '\'') {
      Token t{TokenKind::Quoted, {}, line};
      ++i;
      while (true) {
        // A quoted text may run over several lines, so the error names the line where it began.
        if (i >= s.size()) return ScriptError{t.line, "unclosed quote"};
        if (s[i] == '\'') {
          // Two quotes in a row stand for one inside the text: 'it''s' reads as it's.
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            t.text.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (s[i] == '\n') ++line;
        t.text.push_back(s[i++]);
      }
      out->push_back(std::move(t));
    } else {
      Token t{TokenKind::Word, {}, line};
      while (i < s.size() && std::string_view(" \t\r\n{}='").find(s[i]) == std::string_view::npos) t.text.push_back(s[i++]);
      out->push_back(std::move(t));
    }
  }
  out->push_back({TokenKind::End, {}, line});
  return std::nullopt;
}

enum class Flag { None, NoRemove, ForceRemove, Delete };

// One key or value of the script. On a `val` entry `name` is the value's name, `value` is set and
// there are no children; on a key `value` is its default value, if the script gives one.
struct Node {
  bool is_value = false;  // a `val` entry
  Flag flag = Flag::None;
  std::string name;
  std::optional<KeyValue> value;
  std::vector<Node> children;
};

// Recursive descent over the tokens. Each method takes the tokens of its own part and answers
// nullopt on success or the first error, which ends the whole parse.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  std::optional<ScriptError> ParseScript(std::vector<Node>* roots) {
    // A script may hold several HKCR blocks, and their keys all land in the same list. HKCR itself
    // gets no node, as paths start below it.
    while (Peek().kind != TokenKind::End) {
      const Token& root = Next();
      if (root.kind != TokenKind::Word || !(EqualNoCase(root.text, "HKCR") || EqualNoCase(root.text, "HKEY_CLASSES_ROOT")))
        return Error(root, "expected HKCR");
      if (Next().kind != TokenKind::Open) return Error(Prev(), "expected {");
      if (auto e = ParseKeys(roots)) return e;
    }
    return std::nullopt;
  }

 private:
  const Token& Peek() const { return t_[pos_]; }
  // Stops on the End token and returns it again and again, so a script that breaks off leads to an
  // error instead of reading past the list.
  const Token& Next() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  const Token& Prev() const { return t_[pos_ ? pos_ - 1 : 0]; }
  static ScriptError Error(const Token& t, std::string what) {
    if (t.kind == TokenKind::End) what += " before the end";
    else if (!t.text.empty()) what += ", found '" + t.text + "'";
    return {t.line, what};
  }

  // Keys up to and including the closing brace.
  std::optional<ScriptError> ParseKeys(std::vector<Node>* out) {
    while (true) {
      const Token& t = Next();
      if (t.kind == TokenKind::Close) return std::nullopt;
      if (t.kind != TokenKind::Word && t.kind != TokenKind::Quoted) return Error(t, "expected a key name or }");
      Node node;
      // Only the bare word is special. A quoted 'val' is an ordinary key name, and the same goes
      // for the flag words below.
      if (t.kind == TokenKind::Word && EqualNoCase(t.text, "val")) {
        node.is_value = true;
        const Token& name = Next();
        if (name.kind != TokenKind::Word && name.kind != TokenKind::Quoted) return Error(name, "expected a value name");
        node.name = name.text;
        if (Next().kind != TokenKind::Equals) return Error(Prev(), "expected =");
        if (auto e = ParseTypedValue(&node.value)) return e;
        out->push_back(std::move(node));
        continue;
      }
      // Points at the key's own token, which is the next one when a flag word came first. The
      // token list does not change while parsing, so the pointer stays good.
      const Token* name = &t;
      if (t.kind == TokenKind::Word) {
        if (EqualNoCase(t.text, "NoRemove")) node.flag = Flag::NoRemove;
        else if (EqualNoCase(t.text, "ForceRemove")) node.flag = Flag::ForceRemove;
        else if (EqualNoCase(t.text, "Delete")) node.flag = Flag::Delete;
        if (node.flag != Flag::None) {
          name = &Next();
          if (name->kind != TokenKind::Word && name->kind != TokenKind::Quoted) return Error(*name, "expected a key name");
        }
      }
      // Names are joined with backslashes into a path, so one inside a name would silently add a
      // level.
      if (name->text.empty() || name->text.find('\\') != std::string::npos)
        return Error(*name, "a key name must be non-empty and hold no backslash");
      node.name = name->text;
      if (Peek().kind == TokenKind::Equals) {
        Next();
        if (auto e = ParseTypedValue(&node.value)) return e;
      }
      // A default value has to come before the block of children, as this order is the only one
      // accepted.
      if (Peek().kind == TokenKind::Open) {
        Next();
        if (auto e = ParseKeys(&node.children)) return e;
      }
      out->push_back(std::move(node));
    }
  }

  std::optional<ScriptError> ParseTypedValue(std::optional<KeyValue>* out) {
    const Token& type = Next();
    if (type.kind != TokenKind::Word || (!EqualNoCase(type.text, "s") && !EqualNoCase(type.text, "d")))
      return Error(type, "expected value type s or d");
    // Type s takes a quoted text only, while d takes its number quoted or bare: d 16 and d '0x10'
    // store the same value.
    const Token& v = Next();
    if (EqualNoCase(type.text, "s")) {
      if (v.kind != TokenKind::Quoted) return Error(v, "expected a quoted text");
      *out = KeyValue::Text(v.text);
      return std::nullopt;
    }
    if (v.kind != TokenKind::Quoted && v.kind != TokenKind::Word) return Error(v, "expected a number");
    auto n = ParseNumber(v.text);
    if (!n) return Error(v, "expected a number");
    *out = KeyValue::Dword(*n);
    return std::nullopt;
  }

  static std::optional<uint32_t> ParseNumber(const std::string& s) {
    uint64_t v = 0;
    // A lone "0x" is too short to count as hex, so it is read as decimal and refused at the x.
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    size_t start = hex ? 2 : 0;
    if (s.size() == start) return std::nullopt;
    for (size_t i = start; i < s.size(); ++i) {
      char c = s[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
      // Tested after each digit, so `v` stays far below the 64-bit limit however long the text is.
      // 4294967295 passes; 4294967296 is refused at its last digit.
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
  }

  // Ends with an End token, so it is not empty and Peek needs no bounds check.
  std::vector<Token> t_;
  size_t pos_ = 0;
};

// A top-level key has an empty base and gets no leading backslash.
std::string Join(const std::string& base, const std::string& name) { return base.empty() ? name : base + "\\" + name; }

// Walks the nodes in script order, each key before its children. A value entry belongs to the key
// at `base`.
void Register(const std::vector<Node>& nodes, const std::string& base, KeyTree& tree) {
  for (const Node& n : nodes) {
    if (n.is_value) {
      tree.SetValue(base, n.name, *n.value);
      continue;
    }
    std::string path = Join(base, n.name);
    // The key goes, and a value or children written under it in the script are ignored.
    if (n.flag == Flag::Delete) {
      tree.DeleteKey(path);
      continue;
    }
    // Has to come before CreateKey: what an earlier registration left under the key goes first,
    // then the key is built anew.
    if (n.flag == Flag::ForceRemove) tree.DeleteKey(path);
    tree.CreateKey(path);
    // The empty name stands for the key's default value.
    if (n.value) tree.SetValue(path, "", *n.value);
    Register(n.children, path, tree);
  }
}

// Undoes Register as far as the flags allow. Children are handled before their key, because an
// unflagged key may go only once its subkeys are gone.
void Unregister(const std::vector<Node>& nodes, const std::string& base, KeyTree& tree) {
  for (const Node& n : nodes) {
    if (n.is_value) {
      tree.DeleteValue(base, n.name);
      continue;
    }
    std::string path = Join(base, n.name);
    switch (n.flag) {
      // Registration removed this key and its content was not kept, so there is nothing to put
      // back.
      case Flag::Delete:
        break;
      case Flag::ForceRemove:
        tree.DeleteKey(path);
        break;
      // Shared keys such as CLSID stay, with their default value, and only what the script put
      // below them is taken out.
      case Flag::NoRemove:
        Unregister(n.children, path, tree);
        break;
      case Flag::None:
        Unregister(n.children, path, tree);
        // With A { B } in the script, B goes first and then A. If something else has added A\C, A
        // stays. Only subkeys hold a key back; values left in it do not.
        if (tree.KeyExists(path) && tree.SubKeys(path).empty()) tree.DeleteKey(path);
        break;
    }
  }
}

std::optional<ScriptError> ParseWhole(std::string_view script, const RegistrarReplacements& repl,
                                      std::vector<Node>* roots) {
  std::string text;
  if (auto e = Substitute(script, repl, &text)) return e;
  std::vector<Token> tokens;
  if (auto e = Tokenize(text, &tokens)) return e;
  return Parser(std::move(tokens)).ParseScript(roots);
}

}  // namespace

HRESULT ApplyRegistryScript(std::string_view script, const RegistrarReplacements& replacements, bool do_register,
                            KeyTree& tree, std::string* error) {
  std::vector<Node> roots;
  // `tree` is untouched when this fails, and `error` may be null.
  if (auto e = ParseWhole(script, replacements, &roots)) {
    if (error) *error = "line " + std::to_string(e->line) + ": " + e->what;
    return DISP_E_EXCEPTION;
  }
  if (do_register) Register(roots, "", tree);
  else Unregister(roots, "", tree);
  return S_OK;
}

HRESULT RunRegistryScript(std::string_view script, const RegistrarReplacements& replacements, bool do_register) {
  std::string error;
  // Parse once before taking the registry lock, so a bad script never
  // touches the file.
  std::vector<Node> roots;
  if (auto e = ParseWhole(script, replacements, &roots)) {
    t_last_error = "line " + std::to_string(e->line) + ": " + e->what;
    return DISP_E_EXCEPTION;
  }
  // The script is already parsed, so the callback only applies the nodes and has no failure of its
  // own. What can still fail is UpdateRegistry, whose error text is taken over below.
  HRESULT hr = UpdateRegistry([&](KeyTree& tree) {
    if (do_register) Register(roots, "", tree);
    else Unregister(roots, "", tree);
    return S_OK;
  });
  if (FAILED(hr)) t_last_error = LastRegistryError();
  return hr;
}

std::string LastRegistrarError() { return t_last_error; }

}  // namespace kv
