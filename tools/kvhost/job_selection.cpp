#include "tools/kvhost/job_selection.h"

#include <algorithm>

#include "platform/host/common_object_filter.h"
#include "platform/text/letter_case.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

std::string OtherCaseHint(IPropertyObject* job, const std::string& name, const std::string& class_name) {
  const std::string upper = kv::text::UpperText(name);
  std::vector<std::string> others;
  for (const auto& object : MembersOf(job)) {
    if (!class_name.empty() && ClassNameOf(object.Get()) != class_name) continue;
    const std::string other = TextOf(object.Get(), kPropName);
    if (other == name || kv::text::UpperText(other) != upper) continue;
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
