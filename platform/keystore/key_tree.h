// A typed key tree: keys with named values and a default value (the empty
// name). Key names compare without regard to ASCII case, as registry paths
// do. A key is addressed either by a backslash-separated path or by its
// components (a component may then hold a backslash: a report named "A\B"
// is one key). SubKeys lists children sorted by name, as the registry and
// the options store answer; OrderedSubKeys lists them in the order they
// were made, which the text form keeps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct KeyValue {
  enum class Type { Dword, Text, Binary };
  Type type = Type::Text;
  uint32_t dword = 0;
  std::string text;
  std::vector<uint8_t> binary;

  static KeyValue Dword(uint32_t v) { return {Type::Dword, v, {}, {}}; }
  static KeyValue Text(std::string v) { return {Type::Text, 0, std::move(v), {}}; }
  static KeyValue Binary(std::vector<uint8_t> v) { return {Type::Binary, 0, {}, std::move(v)}; }
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class KeyTree {
 public:
  KeyTree();
  KeyTree(const KeyTree& other);
  KeyTree& operator=(const KeyTree& other);
  KeyTree(KeyTree&&) noexcept;
  KeyTree& operator=(KeyTree&&) noexcept;
  ~KeyTree();

  // Creates the key and every missing parent. An empty path is the root.
  // False when a component is empty (a doubled or trailing backslash).
  bool CreateKey(std::string_view path);
  bool KeyExists(std::string_view path) const;
  // Removes the key with everything below it; false when it did not exist.
  bool DeleteKey(std::string_view path);
  std::vector<std::string> SubKeys(std::string_view path) const;

  // The same operations by path components. An empty component is refused;
  // an empty vector is the root.
  using Components = std::vector<std::string>;
  bool CreateKey(const Components& path);
  bool KeyExists(const Components& path) const;
  bool DeleteKey(const Components& path);
  // Children in the order they were created (or read from the text form).
  std::vector<std::string> OrderedSubKeys(const Components& path) const;
  bool SetValue(const Components& path, std::string_view name, KeyValue value);
  std::optional<KeyValue> GetValue(const Components& path, std::string_view name) const;
  std::vector<std::string> ValueNames(const Components& path) const;

  // Sets a value, creating the key when needed.
  bool SetValue(std::string_view path, std::string_view name, KeyValue value);
  std::optional<KeyValue> GetValue(std::string_view path, std::string_view name) const;
  // Text of a text value, nothing for a missing or differently typed value.
  std::optional<std::string> GetText(std::string_view path, std::string_view name = {}) const;
  bool DeleteValue(std::string_view path, std::string_view name);
  std::vector<std::string> ValueNames(std::string_view path) const;

  // The text form written by SaveKeyTreeFile; Parse refuses malformed text
  // with a message naming the line.
  std::string Serialize() const;
  static bool Parse(std::string_view text, KeyTree* out, std::string* error);

  friend bool operator==(const KeyTree& a, const KeyTree& b);

 private:
  struct Node {
    std::map<std::string, std::unique_ptr<Node>, NoCaseLess> children;
    std::vector<std::string> order;  // the children's names, oldest first
    std::map<std::string, KeyValue, NoCaseLess> values;
    Node* Child(const std::string& name);  // made when missing
  };
  static std::unique_ptr<Node> Clone(const Node& n);
  static bool Equal(const Node& a, const Node& b);
  Node* Find(std::string_view path) const;
  Node* Create(std::string_view path);
  Node* Find(const Components& path) const;
  Node* Create(const Components& path);
  static void SerializeNode(const Node& n, const std::vector<std::string>& path, std::string* out);

  std::unique_ptr<Node> root_;
};

// Splits "A\B\C" into its components; nothing when one is empty.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);

}  // namespace kv
