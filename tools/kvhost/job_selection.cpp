/*
 * Turns the names typed after `--select` and `--only` into objects of the job. Both entry points
 * list the job's members once and pass each name to the same matcher, which prefers identical
 * bytes and falls back to Unicode's composed form. When a name finds nothing, the matcher's own
 * refusal goes into the message if it wrote one, otherwise a hint about names that differ in case.
 * The first name that finds nothing ends the call with E_INVALIDARG.
 */
#include "tools/kvhost/job_selection.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/common_object_filter.h"
#include "platform/text/letter_case.h"
#include "platform/text/letter_forms.h"
#include "platform/text/utf8_letters.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

// The characters of a name beyond ASCII by their codes ("U+0418 U+0306"),
// which tell apart two names that print alike: a letter written as one
// character, or as its base and a combining mark.
std::string CharacterCodes(const std::string& name) {
  constexpr size_t kMostShown = 12;
  std::string codes;
  size_t shown = 0;
  for (size_t at = 0; at < name.size();) {
    char32_t code = 0;
    const size_t length = kv::text::DecodeLetter(name, at, &code);
    // A byte that does not decode gives length 0; stepping over it by one keeps the loop moving to
    // the end of the name.
    at += length != 0 ? length : 1;
    if (length == 0 || code < 0x80) continue;
    // Twelve codes are written out; a thirteenth letter beyond ASCII ends the text with " ...".
    if (++shown > kMostShown) return codes + " ...";
    char text[16];
    std::snprintf(text, sizeof text, "%sU+%04X", codes.empty() ? "" : " ", static_cast<unsigned>(code));
    codes += text;
  }
  return codes;
}

}  // namespace

std::string OtherCaseHint(IPropertyObject* job, const std::string& name, const std::string& class_name) {
  // Composing comes before the change of case, so a letter typed as base and mark still meets its
  // one-character form in the other case.
  const std::string upper = kv::text::UpperText(kv::text::ComposedForm(name));
  std::vector<std::string> others;
  for (const auto& object : MembersOf(job)) {
    if (!class_name.empty() && ClassNameOf(object.Get()) != class_name) continue;
    const std::string other = TextOf(object.Get(), kPropName);
    if (other == name || kv::text::UpperText(kv::text::ComposedForm(other)) != upper) continue;
    // Several objects may share a name; the hint gives each spelling once.
    if (std::find(others.begin(), others.end(), other) == others.end()) others.push_back(other);
  }
  if (others.empty()) return {};
  std::string hint = "; names match exactly, and the job has ";
  for (size_t i = 0; i < others.size(); ++i) hint += (i == 0 ? "'" : ", '") + others[i] + "'";
  return hint;
}

std::vector<IPropertyObject*> ObjectsNamed(const std::vector<ComPtr<IPropertyObject>>& members,
                                           const std::string& name, const std::string& class_name,
                                           std::string* refusal) {
  // The pointers are borrowed from `members`, so the caller keeps that list while it uses the
  // result.
  std::vector<IPropertyObject*> exact, composed;
  std::vector<std::string> composed_names;
  const std::string wanted = kv::text::ComposedForm(name);
  for (const auto& object : members) {
    if (!class_name.empty() && ClassNameOf(object.Get()) != class_name) continue;
    const std::string text = TextOf(object.Get(), kPropName);
    if (text == name) {
      // One exact hit settles the matter: composed candidates are no longer gathered, and those
      // gathered earlier are dropped by the return after the loop.
      exact.push_back(object.Get());
    } else if (exact.empty() && kv::text::ComposedForm(text) == wanted) {
      composed.push_back(object.Get());
      if (std::find(composed_names.begin(), composed_names.end(), text) == composed_names.end())
        composed_names.push_back(text);
    }
  }
  if (!exact.empty()) return exact;
  // One spelling may still stand for several objects, and all of them are returned. Spellings are
  // counted here, not objects.
  if (composed_names.size() == 1) return composed;
  if (composed_names.size() > 1) {
    // Which of them the user meant, only the bytes he typed could say.
    std::string names;
    for (size_t i = 0; i < composed_names.size(); ++i)
      names += std::string(i == 0 ? "" : i + 1 == composed_names.size() ? " and " : ", ") + "'" +
               composed_names[i] + "' (" + CharacterCodes(composed_names[i]) + ")";
    *refusal = " as it is written, and " + std::to_string(composed_names.size()) +
               " names of the job equal it in Unicode's composed form: " + names +
               "; give one of them as the job writes it";
  }
  return {};
}

HRESULT SelectObjects(const CommandContext& context, const std::string& job_file, IPropertyObject* job,
                      const std::string& what, TComPropertyObjectSet* selection) {
  const std::vector<std::string> wanted = context.args.Values("select");
  if (wanted.empty()) {
    // Without `--select` the job object itself is the selection, not its members one by one.
    selection->insert(job, false);
    return S_OK;
  }
  const std::vector<ComPtr<IPropertyObject>> members = MembersOf(job);
  for (const std::string& text : wanted) {
    // The first colon splits the value: "Point:A:1" asks for class "Point" and name "A:1". A name
    // that holds a colon itself needs one in front when no class is given: ":A:1" leaves the class
    // empty, while "A:1" would look for class "A".
    const size_t colon = text.find(':');
    const std::string class_name = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string name = colon == std::string::npos ? text : text.substr(colon + 1);
    std::string refusal;
    const std::vector<IPropertyObject*> found = ObjectsNamed(members, name, class_name, &refusal);
    if (found.empty()) {
      ReportFailure(context.err, job_file, what,
                    "the job holds no " + (class_name.empty() ? std::string("object") : class_name) + " named '" +
                        name + "'" + (!refusal.empty() ? refusal : OtherCaseHint(job, name, class_name)),
                    E_INVALIDARG);
      return E_INVALIDARG;
    }
    // Objects go in value by value, so after a failure the set still holds what the earlier values
    // named.
    for (IPropertyObject* object : found) selection->insert(object, false);
  }
  return S_OK;
}

HRESULT OnlyFilter(const CommandContext& context, const std::string& job_file, IPropertyObject* job,
                   const std::vector<std::string>& names, const std::string& what, IObjectFilter** filter) {
  *filter = nullptr;
  if (names.empty()) return S_OK;
  TComPropertyObjectSet chosen = TComPropertyObjectSet::NewObj(1, false);
  const std::vector<ComPtr<IPropertyObject>> members = MembersOf(job);
  for (const std::string& name : names) {
    std::string refusal;
    // No class is split off here, so a colon in an `--only` name is part of the name.
    const std::vector<IPropertyObject*> found = ObjectsNamed(members, name, {}, &refusal);
    if (found.empty()) {
      ReportFailure(context.err, job_file, what,
                    "the job holds no object named '" + name + "'" +
                        (!refusal.empty() ? refusal : OtherCaseHint(job, name)),
                    E_INVALIDARG);
      return E_INVALIDARG;
    }
    for (IPropertyObject* object : found) chosen.insert(object, false);
  }
  return KVCoCreateCommonObjectFilter(filter, chosen.get(), true, false, false, context.environment);
}

}  // namespace kvhost
