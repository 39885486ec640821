/*
 * Reads host objects from a small XML text and writes them back in the same form. Loading first
 * makes every object with its handle, then goes over the properties in three passes so that each
 * finds what it depends on, and last enters the handles into the handle map of each loaded object
 * that offers one. Dumping walks an object's rows and leaves out what is derived, read through
 * another object or there from the start. Handles tie the two together, since references name
 * their targets by handle alone.
 */
#include "platform/host/objects/host_fixture.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "platform/framework/commands/object_handles.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_forwarding.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

namespace {

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// A missing attribute and an empty one both give an empty string; HasAttr tells them apart.
// libxml2 returns a copy, which has to be freed.
YString Attr(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return {};
  YString s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

bool HasAttr(xmlNode* node, const char* name) {
  return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// The text comes back with its entities resolved, which undoes Escape.
YString Content(xmlNode* node) {
  xmlChar* v = xmlNodeGetContent(node);
  YString s(v ? reinterpret_cast<const char*>(v) : "");
  xmlFree(v);
  return s;
}

// The whole text must be a number: "12" passes, while "12a", " 12" and an empty text fail. *out
// may be written even on failure, as 12 for "12a".
bool Number(const YString& text, int64_t* out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

bool Is(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The row of a property id in the object's class or in its aggregate's.
const HostPropRow* RowOf(IPropertyObject* object, int32_t id) {
  // The cast needs an object of a host class. Load makes its objects through host factories, and
  // DumpHostObjects tests with dynamic_cast before dumping.
  auto* host = static_cast<THostObject*>(object->GetMapObject());
  if (const HostPropRow* r = host->RowOf(id)) return r;
  IPropertyObject* agg = host->GetAggregate(0);
  return agg ? static_cast<THostObject*>(agg->GetMapObject())->RowOf(id) : nullptr;
}

// An object's own row hides the aggregate's row of the same id, the same preference as in RowOf,
// so a dumped id finds the same row when loaded.
std::vector<const HostPropRow*> AllRows(IPropertyObject* object) {
  auto* host = static_cast<THostObject*>(object->GetMapObject());
  std::vector<const HostPropRow*> rows = host->Factory()->Rows();
  if (IPropertyObject* agg = host->GetAggregate(0))
    for (const HostPropRow* r : static_cast<THostObject*>(agg->GetMapObject())->Factory()->Rows())
      if (host->RowOf(r->id) == nullptr) rows.push_back(r);
  return rows;
}

void Escape(YString& out, const YString& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// 0 stands for no object; Load refuses it as a handle, so it cannot name one.
uint32_t HandleOf(IPropertyObject* object) {
  uint32_t h = 0;
  if (object != nullptr) object->get_Handle(&h);
  return h;
}

void DumpRef(YString& out, int32_t id, IPropertyObject* target) {
  out += "    <ref id=\"" + std::to_string(id) + "\" h=\"" + std::to_string(HandleOf(target)) + "\"/>\n";
}

// A negative element marks a property of a single element and writes no index, which Load reads as
// element 0.
void DumpValue(YString& out, int32_t id, const YString& text, int64_t element) {
  out += "    <p id=\"" + std::to_string(id) + "\"";
  if (element >= 0) out += " i=\"" + std::to_string(element) + "\"";
  out += ">";
  Escape(out, text);
  out += "</p>\n";
}

void DumpObject(YString& out, IPropertyObject* object) {
  auto* host = static_cast<THostObject*>(object->GetMapObject());
  out += "  <obj class=\"" + YString(host->Factory()->Row().name) + "\" h=\"" + std::to_string(HandleOf(object)) +
         "\">\n";
  for (const HostPropRow* r : AllRows(object)) {
    // What a ray reads through its run is the run's, dumped there.
    ComPtr<IPropertyObject> run;
    int32_t element = 0;
    if (ForwardedTarget(host, *r, run, &element)) continue;
    switch (r->kind) {
      case HostPropKind::kValue: {
        // A derived value is worked out at each read, so there is nothing to store.
        if (r->derive != nullptr) break;
        uint32_t n = 0;
        object->get_ValueDims(r->id, &n);
        // Empty elements are skipped, but the others keep their index: with elements 0 and 2 set,
        // the dump holds i="0" and i="2".
        for (uint32_t i = 0; i < n; ++i) {
          TStoredBinValue v;
          if (SUCCEEDED(object->get_Value(r->id, &v, static_cast<int32_t>(i))) && v.GetType() != kBinNone)
            DumpValue(out, r->id, FormatValueText(v), r->count == 1 ? int64_t{-1} : int64_t{i});
        }
        break;
      }
      case HostPropKind::kLink:
      case HostPropKind::kNamedLink:
      case HostPropKind::kOwner: {
        ComPtr<IPropertyObject> target;
        object->get_Object(r->id, &target, 0);
        // What a link reads in place of none of the object's own is not dumped.
        if (r->link_fallback != nullptr && host->RowIndex(r->id) >= 0) {
          const auto row = static_cast<uint8_t>(host->RowIndex(r->id));
          // get_Object may already have followed the fallback, so only the store tells whether the
          // link is the object's own. A name kept without a target is written as text.
          if (host->Store().Target(row) == nullptr) {
            if (!host->Store().KeptName(row).empty()) DumpValue(out, r->id, YString(host->Store().KeptName(row)), -1);
            break;
          }
        }
        // A link still at the standard object it starts with loads back the same.
        const bool at_start = target && r->kind == HostPropKind::kLink && r->initial != nullptr && r->cls &&
                              target->is_GUID(*r->cls) == S_OK && KeyTextOf(target.Get()) == r->initial;
        if (at_start) break;
        if (target) {
          DumpRef(out, r->id, target.Get());
        } else if (r->kind == HostPropKind::kNamedLink) {
          // A named link whose target is not there still has its name, and Load sets it again as
          // text.
          TStoredBinValue v;
          if (SUCCEEDED(object->get_Value(r->id, &v, 0)) && v.GetType() == kBinText)
            DumpValue(out, r->id, TextOf(v), -1);
        }
        break;
      }
      case HostPropKind::kSet:
      case HostPropKind::kCrossRef: {
        ComPtr<IPropertyObjectSet> set;
        if (FAILED(object->get_Members(r->id, nullptr, &set)) || !set) break;
        // Members go out in the set's order, and Load inserts them in the order of the text.
        for (uint32_t i = 0; i < set->count(); ++i) {
          ComPtr<IPropertyObject> m;
          set->get_at(i, &m);
          DumpRef(out, r->id, m.Get());
        }
        break;
      }
      case HostPropKind::kMembers: break;  // a view of other objects' links
    }
  }
  out += "  </obj>\n";
}

}  // namespace

YString DumpHostObjects(const std::vector<IPropertyObject*>& objects) {
  YString out = "<objects>\n";
  // Objects of other kinds are passed over.
  for (IPropertyObject* o : objects)
    if (dynamic_cast<THostObject*>(o->GetMapObject()) != nullptr) DumpObject(out, o);
  out += "</objects>\n";
  return out;
}

// Returns the error code so that a caller can record the reason and leave in one statement.
// Objects made before the failure stay in the fixture until DestroyAll.
HRESULT THostFixture::Fail(const YString& why) {
  error_ = why;
  return E_INVALIDARG;
}

// Asks each object for its present handle, so the answer follows a handle changed after loading.
IPropertyObject* THostFixture::Object(uint32_t handle) const {
  for (const auto& o : objects_)
    if (HandleOf(o.Get()) == handle) return o.Get();
  return nullptr;
}

YString THostFixture::Dump() const {
  std::vector<IPropertyObject*> objects;
  for (const auto& o : objects_) objects.push_back(o.Get());
  return DumpHostObjects(objects);
}

void THostFixture::DestroyAll() {
  // The list is taken out of the fixture first, so Object finds none of these while they are
  // destroyed, and the local copy keeps each alive until the loop is done.
  auto objects = std::move(objects_);
  for (auto& o : objects) o->DestroyObject(0, nullptr);
}

// Adds to what earlier calls loaded: references may name those objects, and a handle they use
// counts as taken.
HRESULT THostFixture::Load(const YString& xml, IUnknown* environment) {
  RegisterHostObjectModel();
  error_.clear();
  // The document must outlive the passes below, since `loaded` keeps pointers to its nodes. Parser
  // messages are silenced because Fail reports the error.
  XmlDoc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "fixture.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
             &xmlFreeDoc);
  if (!doc) return Fail("not well-formed XML");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !Is(root, "objects")) return Fail("the root element is not <objects>");

  // Every object first, so references may point forwards.
  struct Loaded {
    xmlNode* node;
    ComPtr<IPropertyObject> object;
  };
  std::vector<Loaded> loaded;
  for (xmlNode* n = root->children; n; n = n->next) {
    if (!Is(n, "obj")) continue;
    const YString cls = Attr(n, "class");
    THostClassFactory* factory = FindHostFactory(cls.c_str());
    int64_t h = 0;
    if (factory == nullptr) return Fail("unknown class \"" + cls + "\"");
    if (!Number(Attr(n, "h"), &h) || h <= 0 || h > UINT32_MAX) return Fail("object without a handle");
    if (Object(static_cast<uint32_t>(h)) != nullptr) return Fail("handle " + std::to_string(h) + " twice");
    ComPtr<IPropertyObject> object;
    HRESULT hr = KVCoGetNewObj(factory->GetClassId(), environment, &object);
    if (FAILED(hr)) return Fail("cannot make a \"" + cls + "\"");
    // Set before the object joins the list, so the check for a handle used twice sees it when the
    // next object is read.
    object->set_Handle(static_cast<uint32_t>(h));
    objects_.push_back(object);
    loaded.push_back({n, object});
  }

  // Values, then owners, then the links and names that may look owners' members up.
  for (int pass = 0; pass < 3; ++pass) {
    for (Loaded& l : loaded) {
      for (xmlNode* e = l.node->children; e; e = e->next) {
        const bool is_ref = Is(e, "ref");
        if (!is_ref && !Is(e, "p")) continue;
        int64_t id = 0;
        if (!Number(Attr(e, "id"), &id)) return Fail("a property without an id");
        // This and the check above run ahead of the pass test, so the first pass meets each bad id
        // before any owner or link is set.
        const HostPropRow* row = RowOf(l.object.Get(), static_cast<int32_t>(id));
        if (row == nullptr) return Fail("no property " + std::to_string(id) + " in its class");
        const bool owner = row->kind == HostPropKind::kOwner;
        const bool value = row->kind == HostPropKind::kValue;
        // Each element is handled in exactly one pass: value text in 0, owner references in 1, the
        // rest in 2. The text of a named link is neither of the first two, so it waits for pass 2,
        // when owners are in place.
        if ((pass == 0) != (value && !is_ref) || (pass == 1) != (owner && is_ref)) continue;
        HRESULT hr = S_OK;
        if (is_ref) {
          int64_t h = 0;
          IPropertyObject* target = Number(Attr(e, "h"), &h) ? Object(static_cast<uint32_t>(h)) : nullptr;
          if (target == nullptr) return Fail("no object of handle " + Attr(e, "h"));
          if (row->kind == HostPropKind::kSet || row->kind == HostPropKind::kCrossRef) {
            ComPtr<IPropertyObjectSet> set;
            hr = l.object->get_Members(row->id, nullptr, &set);
            if (SUCCEEDED(hr)) hr = set->insert(target, 0, nullptr, -1);
          } else {
            hr = l.object->set_Object(row->id, target, 0, nullptr, -1);
          }
        } else {
          TStoredBinValue v;
          // A named link is written by its target's name, so its text is parsed as text whatever
          // type the row gives.
          const HostValueType type = row->kind == HostPropKind::kNamedLink ? HostValueType::kText : row->type;
          hr = ParseValueText(type, Content(e), &v);
          int64_t index = 0;
          // No index means element 0, but one that is present and not a number fails the load.
          if (HasAttr(e, "i") && !Number(Attr(e, "i"), &index)) hr = E_INVALIDARG;
          if (SUCCEEDED(hr)) hr = l.object->set_Value(row->id, v, static_cast<int32_t>(index), 0, nullptr);
        }
        if (FAILED(hr)) return Fail("property " + std::to_string(id) + " refused its value");
      }
    }
  }
  // A fixture is one job's file: as loading a job does, its handles go into
  // the job's handle map, so objects made later never take them.
  for (Loaded& job : loaded) {
    ComPtr<IObjectHandleMap> handles;
    if (FAILED(job.object->QueryInterface(IID_OF(IObjectHandleMap), handles.AsVoidOut())) || !handles) continue;
    // Each object with a map receives the handles of all the others loaded in this call, but not
    // its own.
    for (Loaded& l : loaded)
      if (l.object.Get() != job.object.Get()) handles->SetObjectHandle(l.object.Get(), HandleOf(l.object.Get()));
  }
  return S_OK;
}
