/*
 * Holds a tree of keys in memory and walks it from the root, one component at a time. Path strings
 * are split first and then take the same route as component lists; Find stops at the first missing
 * key, while Create makes what is missing. Each node records its children twice, in a map sorted
 * without regard to case and in a list by age, and the two must change together. The tree owns its
 * nodes, so a Node pointer is good only until that key or a parent is deleted.
 */
#include "platform/keystore/key_tree.h"

#include <algorithm>
#include <utility>

namespace kv {

namespace {
// Independent of the locale: bytes outside A to Z pass unchanged, so accented letters in UTF-8
// still differ by case.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// The maps treat two names as one key when neither is less: "Abc" and "aBC" are the same key, and
// "ab" sorts before "abc".
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        // Comparing as unsigned puts bytes from 0x80 up after
                                        // ASCII, whether or not plain char is signed.
                                        return static_cast<unsigned char>(Lower(x)) <
                                               static_cast<unsigned char>(Lower(y));
                                      });
}

// An empty vector means the root and nullopt means a malformed path, so callers must keep the two
// apart.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    // For "A\" the second round starts at 2, the length of the path, which substr allows; the part
    // is empty and the path is refused.
    if (part.empty()) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

KeyTree::KeyTree() : root_(std::make_unique<Node>()) {}
KeyTree::KeyTree(const KeyTree& other) : root_(Clone(*other.root_)) {}
KeyTree& KeyTree::operator=(const KeyTree& other) {
  // The clone is complete before the old root is released, so this tree keeps its contents if
  // copying throws.
  if (this != &other) root_ = Clone(*other.root_);
  return *this;
}
// The source gets a fresh root because the methods use root_ without a null check; a moved-from
// tree is therefore empty but usable.
KeyTree::KeyTree(KeyTree&& other) noexcept : root_(std::exchange(other.root_, std::make_unique<Node>())) {}
KeyTree& KeyTree::operator=(KeyTree&& other) noexcept {
  // The source receives this tree's old contents, so neither root becomes null.
  std::swap(root_, other.root_);
  return *this;
}
KeyTree::~KeyTree() = default;

KeyTree::Node* KeyTree::Node::Child(const std::string& name) {
  // Indexing adds an empty slot for a new name, and that null marks the child as new. After "ABC"
  // exists, asking for "abc" returns the same node; the first spelling stays and order gains
  // nothing.
  auto& slot = children[name];
  if (!slot) {
    slot = std::make_unique<Node>();
    order.push_back(name);
  }
  return slot.get();
}

std::unique_ptr<KeyTree::Node> KeyTree::Clone(const Node& n) {
  auto copy = std::make_unique<Node>();
  copy->values = n.values;
  copy->order = n.order;
  // The source is in order: each child goes at the end, with no search.
  for (const auto& [name, child] : n.children)
    copy->children.emplace_hint(copy->children.end(), name, Clone(*child));
  return copy;
}

// Creation order is not compared, so trees built in a different sequence can be equal. Names are
// compared exactly, so "A" and "a" differ here although lookups treat them as one.
bool KeyTree::Equal(const Node& a, const Node& b) {
  // Equal sizes let the loop advance both iterators while testing the end of one.
  if (a.values != b.values || a.children.size() != b.children.size()) return false;
  auto ia = a.children.begin();
  for (auto ib = b.children.begin(); ib != b.children.end(); ++ia, ++ib)
    if (ia->first != ib->first || !Equal(*ia->second, *ib->second)) return false;
  return true;
}

bool operator==(const KeyTree& a, const KeyTree& b) { return KeyTree::Equal(*a.root_, *b.root_); }

// A malformed path gives null, just as a missing key does.
KeyTree::Node* KeyTree::Find(std::string_view path) const {
  auto parts = SplitKeyPath(path);
  return parts ? Find(*parts) : nullptr;
}

KeyTree::Node* KeyTree::Create(std::string_view path) {
  auto parts = SplitKeyPath(path);
  return parts ? Create(*parts) : nullptr;
}

KeyTree::Node* KeyTree::Find(const Components& path) const {
  Node* n = root_.get();
  for (const auto& p : path) {
    auto it = n->children.find(p);
    if (it == n->children.end()) return nullptr;
    n = it->second.get();
  }
  return n;
}

KeyTree::Node* KeyTree::Create(const Components& path) {
  // All components are checked before the first node is made, so a refused path such as A, empty,
  // B leaves no stray A behind.
  for (const auto& p : path)
    if (p.empty()) return nullptr;
  Node* n = root_.get();
  for (const auto& p : path) n = n->Child(p);
  return n;
}

bool KeyTree::CreateKey(std::string_view path) { return Create(path) != nullptr; }
bool KeyTree::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

bool KeyTree::DeleteKey(std::string_view path) {
  auto parts = SplitKeyPath(path);
  return parts && DeleteKey(*parts);
}

bool KeyTree::DeleteKey(const Components& path) {
  // The root can't be deleted, and the lines below need at least one component.
  if (path.empty()) return false;
  Node* parent = Find(Components(path.begin(), path.end() - 1));
  if (!parent) return false;
  auto it = parent->children.find(path.back());
  if (it == parent->children.end()) return false;
  NoCaseLess less;
  // Must run before the map entry is erased, since it->first is read here. Names match when
  // neither is less, the same rule as the map's.
  std::erase_if(parent->order, [&](const std::string& name) { return !less(name, it->first) && !less(it->first, name); });
  parent->children.erase(it);
  return true;
}

bool KeyTree::CreateKey(const Components& path) { return Create(path) != nullptr; }
bool KeyTree::KeyExists(const Components& path) const { return Find(path) != nullptr; }

std::vector<std::string> KeyTree::OrderedSubKeys(const Components& path) const {
  const Node* n = Find(path);
  return n ? n->order : std::vector<std::string>{};
}

bool KeyTree::SetValue(const Components& path, std::string_view name, KeyValue value) {
  Node* n = Create(path);
  if (!n) return false;
  // Setting "NAME" over an existing "Name" replaces the value and keeps the old spelling.
  n->values[std::string(name)] = std::move(value);
  return true;
}

std::optional<KeyValue> KeyTree::GetValue(const Components& path, std::string_view name) const {
  const Node* n = Find(path);
  if (!n) return std::nullopt;
  auto it = n->values.find(std::string(name));
  if (it == n->values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> KeyTree::ValueNames(const Components& path) const {
  std::vector<std::string> names;
  // Names come sorted without regard to case; a default value, if set, comes first as the empty
  // name.
  if (const Node* n = Find(path))
    for (const auto& [name, v] : n->values) names.push_back(name);
  return names;
}

// A missing key, a malformed path and a key without children all give an empty list; KeyExists
// tells a key that is there from the others.
std::vector<std::string> KeyTree::SubKeys(std::string_view path) const {
  std::vector<std::string> names;
  if (const Node* n = Find(path))
    for (const auto& [name, child] : n->children) names.push_back(name);
  return names;
}

bool KeyTree::SetValue(std::string_view path, std::string_view name, KeyValue value) {
  auto parts = SplitKeyPath(path);
  return parts && SetValue(*parts, name, std::move(value));
}

std::optional<KeyValue> KeyTree::GetValue(std::string_view path, std::string_view name) const {
  auto parts = SplitKeyPath(path);
  return parts ? GetValue(*parts, name) : std::nullopt;
}

std::optional<std::string> KeyTree::GetText(std::string_view path, std::string_view name) const {
  auto v = GetValue(path, name);
  if (!v || v->type != KeyValue::Type::Text) return std::nullopt;
  return v->text;
}

bool KeyTree::DeleteValue(std::string_view path, std::string_view name) {
  Node* n = Find(path);
  // Erase returns 0 or 1, as names are unique. The key itself stays, even when its last value
  // goes.
  return n && n->values.erase(std::string(name)) == 1;
}

std::vector<std::string> KeyTree::ValueNames(std::string_view path) const {
  auto parts = SplitKeyPath(path);
  return parts ? ValueNames(*parts) : std::vector<std::string>{};
}

}  // namespace kv
