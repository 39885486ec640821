#include "tools/kvhost/job_selection.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "platform/com/memory.h"
#include "platform/host/common_object_filter.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

// The text with each letter in lower case, by the simple case mapping of
// the C library's UTF-8 locale (Greek, Cyrillic, accented Latin), which
// needs no locale of the user's; ASCII letters alone where the system has
// no such locale.
std::u16string LowerCase(const std::string& text) {
  static const locale_t letters = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::u16string wide = Utf8ToUtf16(text);
  for (char16_t& c : wide) {
    if (letters != static_cast<locale_t>(nullptr))
      c = static_cast<char16_t>(::towlower_l(c, letters));
    else if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return wide;
}

}  // namespace

std::string OtherCaseHint(IPropertyObject* job, const std::string& name, const std::string& class_name) {
  const std::u16string lower = LowerCase(name);
  std::vector<std::string> others;
  for (const auto& object : MembersOf(job)) {
    if (!class_name.empty() && ClassNameOf(object.Get()) != class_name) continue;
    const std::string other = TextOf(object.Get(), kPropName);
    if (other == name || LowerCase(other) != lower) continue;
    if (std::find(others.begin(), others.end(), other) == others.end()) others.push_back(other);
  }
  if (others.empty()) return {};
  std::string hint = "; names match exactly, and the job has ";
  for (size_t i = 0; i < others.size(); ++i) hint += (i == 0 ? "'" : ", '") + others[i] + "'";
  return hint;
}

HRESULT SelectObjects(const CommandContext& context, const std::string& job_file, IPropertyObject* job,
                      const std::string& what, TComPropertyObjectSet* selection) {
  const std::vector<std::string> wanted = context.args.Values("select");
  if (wanted.empty()) {
    selection->insert(job, false);
    return S_OK;
  }
  const std::vector<ComPtr<IPropertyObject>> members = MembersOf(job);
  for (const std::string& text : wanted) {
    const size_t colon = text.find(':');
    const std::string class_name = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string name = colon == std::string::npos ? text : text.substr(colon + 1);
    bool found = false;
    for (const auto& object : members) {
      if (TextOf(object.Get(), kPropName) != name) continue;
      if (!class_name.empty() && ClassNameOf(object.Get()) != class_name) continue;
      selection->insert(object.Get(), false);
      found = true;
    }
    if (!found) {
      ReportFailure(context.err, job_file, what,
                    "the job holds no " + (class_name.empty() ? std::string("object") : class_name) + " named '" +
                        name + "'" + OtherCaseHint(job, name, class_name),
                    E_INVALIDARG);
      return E_INVALIDARG;
    }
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
    bool found = false;
    for (const auto& o : members)
      if (TextOf(o.Get(), kPropName) == name) {
        chosen.insert(o.Get(), false);
        found = true;
      }
    if (!found) {
      ReportFailure(context.err, job_file, what,
                    "the job holds no object named '" + name + "'" + OtherCaseHint(job, name), E_INVALIDARG);
      return E_INVALIDARG;
    }
  }
  return KVCoCreateCommonObjectFilter(filter, chosen.get(), true, false, false, context.environment);
}

}  // namespace kvhost
