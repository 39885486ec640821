/*
 * Duplicates codes together with their attributes and ties the copies to definitions that codes of
 * the same name share. A new point code is created empty and then filled: first its values, then
 * its definition, last its attributes. When the project has no definition of that name, one is
 * made by the same filling routine with definitions switched off, which keeps the recursion one
 * level deep.
 */
#include "processing/results/agents/point_code_copy.h"

#include <vector>

#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/host/objects/host_classes.h"
#include "processing/results/agents/set_members.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropDefinition = 20;
constexpr int32_t kPropAttributes = 40;
constexpr int32_t kPropCodeString = 46;
constexpr int32_t kPropHolder = 48;

bool IsPointCode(IPropertyObject* o) { return o != nullptr && o->is_GUID(CLSID_HostPointCode) == S_OK; }
bool IsCodeDefinition(IPropertyObject* o) { return o != nullptr && o->is_GUID(CLSID_HostCode) == S_OK; }

// Gives an empty wrapper when there is no object or its class cannot be read; the caller has to
// test for that before using the clone.
TComPropertyObject NewOfClassOf(IPropertyObject* object) {
  GUID clsid{};
  if (object == nullptr || FAILED(object->get_CLSID(&clsid))) return TComPropertyObject();
  return TComPropertyObjectFactory(clsid).NewObj();
}

void SetText(IPropertyObject* target, int32_t id, const YString& text) {
  IPropertyObject_SetRaw(target, id, &text, 0, true, nullptr);
}

// The definition a point code names by its own name in the job its holder
// belongs to; made there when the job has none.
TComPropertyObject DefinitionFor(IPropertyObject* code, bool notify, POExecutionContext* ctx) {
  // The way to the project takes two steps, from the code to its holder and from the holder to its
  // owner. If either is absent no definition is looked up or made.
  const TComPropertyObject holder = TComPropertyObject(code).get_object(kPropHolder);
  const TComPropertyObject project = holder ? holder.get_object(kPropOwner) : TComPropertyObject();
  if (!project) return TComPropertyObject();
  const YString name = GetPropertyString(code, kPropName);
  if (TComPropertyObject found = project.find_by_key(kPropOwner, &CLSID_HostCode, TBinValue<YString>(name)))
    return found;
  TComPropertyObject made = TComPropertyObjectFactory(CLSID_HostCode).NewObj();
  if (!made) return made;
  // Passing false for the definitions keeps this call from coming back here. The new definition is
  // filled before it joins the project, so it already has its name when it gets there.
  CopyCodeData(made.get(), code, false, false);
  made.set_object(kPropOwner, project.get(), notify, ctx);
  return made;
}

}  // namespace

TComPropertyObject CopyPointCode(IPropertyObject* source, bool with_definitions, bool own_context) {
  TComPropertyObject copy = TComPropertyObjectFactory(CLSID_HostPointCode).NewObj();
  if (copy && source != nullptr) CopyCodeData(copy.get(), source, with_definitions, own_context);
  return copy;
}

void CopyCodeData(IPropertyObject* target, IPropertyObject* source, bool with_definitions, bool own_context) {
  if (target == nullptr || source == nullptr) return;
  const bool notify = own_context ? false : CurrentNotify();
  POExecutionContext* ctx = own_context ? nullptr : CurrentContext();
  const TComPropertyObject t(target);
  SetText(target, kPropName, GetPropertyString(source, kPropName));
  if (IsPointCode(source)) {
    source->CopyObject(target, 0, nullptr);
    if (IsPointCode(target) && with_definitions) {
      TComPropertyObject definition = TComPropertyObject(source).get_object(kPropDefinition);
      // A definition the source already links to wins; only a code without one is looked up by
      // name, which may add a definition to the project.
      if (!definition) definition = DefinitionFor(source, notify, ctx);
      if (definition) t.set_object(kPropDefinition, definition.get(), notify, ctx);
    }
    SetText(target, kPropCodeString, GetPropertyString(source, kPropCodeString));
  } else if (with_definitions) {
    t.set_object(kPropDefinition, source, notify, ctx);
  }
  CopyCodeAttributes(target, source, own_context, with_definitions);
}

void CopyCodeAttributes(IPropertyObject* target, IPropertyObject* source, bool own_context, bool with_definitions) {
  if (target == nullptr || source == nullptr) return;
  const bool notify = own_context ? false : CurrentNotify();
  POExecutionContext* ctx = own_context ? nullptr : CurrentContext();
  const bool target_is_definition = IsCodeDefinition(target);
  const bool source_is_definition = IsCodeDefinition(source);
  for (const TComPropertyObject& attribute : Members(source, kPropAttributes)) {
    const TComPropertyObject clone = NewOfClassOf(attribute.get());
    if (!clone) continue;
    attribute->CopyObject(clone.get(), 0, nullptr);
    const YString key = GetPropertyString(attribute.get(), kPropName);
    // The target's attributes are listed anew for each clone, so of two source attributes with the
    // same name the later one stays. The removal has to come before the clone joins the target, or
    // the clone could match its own name and be destroyed.
    for (const TComPropertyObject& held : Members(target, kPropAttributes))
      if (GetPropertyString(held.get(), kPropName) == key) held.destroy(notify, ctx);
    clone.set_object(kPropAttributes, target, notify, ctx);
    if (!with_definitions) continue;
    // For a target that is no definition, the clone points to a definition's attribute: the source
    // attribute itself when the source is a definition, otherwise the one the source attribute
    // already uses.
    if (!target_is_definition) {
      const TComPropertyObject definition =
          source_is_definition ? attribute : attribute.get_object(kPropDefinition);
      if (definition) clone.set_object(kPropDefinition, definition.get(), notify, ctx);
    } else if (!source_is_definition) {
      // Here the link runs the other way and changes the source: its attribute now points to the
      // clone held by the definition. Between two definitions no link is made.
      attribute.set_object(kPropDefinition, clone.get(), notify, ctx);
    }
  }
}
