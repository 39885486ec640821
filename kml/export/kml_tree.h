// The KML document under construction: a libxml2 tree whose root is `kml`
// in the KML 2.1 namespace. Elements below the root carry no namespace of
// their own, so they are written without any declaration and read as KML
// elements. Texts are UTF-8; what XML 1.0 cannot hold is dropped on the way
// in.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"
#include "platform/xml/xml_characters.h"

struct _xmlDoc;
struct _xmlNode;

namespace kml {

inline constexpr char kNamespace[] = "http://earth.google.com/kml/2.1";

struct FreeNode {
  void operator()(_xmlNode* node) const;
};
// An element that belongs to no parent yet; freed unless appended.
using NodePtr = std::unique_ptr<_xmlNode, FreeNode>;
using Node = _xmlNode*;

class Tree {
 public:
  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // False when the document could not be made (no memory).
  bool Valid() const { return doc_ != nullptr && root_ != nullptr; }
  Node Root() const { return root_; }

  // A new element without namespace; null when out of memory.
  NodePtr NewElement(std::string_view name) const;
  // Appends the element to the parent and answers it (null, and the
  // element freed, when there is no parent).
  static Node Append(Node parent, NodePtr child);

  // `name` holding one CDATA section with the text: S_FALSE and nothing
  // added for an empty text (also when nothing of it is left once cleaned).
  HRESULT AddCData(Node parent, std::string_view name, std::string_view text) const;
  // `name` whose text content is the text.
  HRESULT AddText(Node parent, std::string_view name, std::string_view text) const;
  static HRESULT SetAttribute(Node node, std::string_view name, std::string_view value);

  // The texts that lost what XML 1.0 cannot hold on their way in, each
  // once, with the element that holds it.
  const std::vector<kv::xml::XmlLostText>& LostTexts() const { return lost_; }

  // The document as UTF-8 text with its declaration.
  std::string Serialize() const;
  // Writes it, as it is serialised, through a temporary file beside the
  // target, renamed over it: a failed save leaves an existing file whole.
  HRESULT Save(const std::string& path) const;

 private:
  // The text as XML may hold it: the text itself, or a cleaned copy in
  // `room`, noted when it lost anything.
  std::string_view Clean(std::string_view element, std::string_view text, std::string& room) const;

  _xmlDoc* doc_ = nullptr;
  Node root_ = nullptr;
  mutable std::vector<kv::xml::XmlLostText> lost_;
};

}  // namespace kml
