#include "project/merge/merge_strings.h"

#include <utility>

#include "framework/strings/module_string.h"

namespace {
const std::pair<uint32_t, const char*> kTexts[] = {
    {kStrLocalization, "Localization"},
    {kStrChangeColumns, "Option\tUse\tin current Job\tUse\tin imported Job"},
    {kStrOverrideCaption, "Override Job Configuration"},
    {kStrOverrideExplanation,
     "The imported Marvick or Korvel Tools job configuration is different from the current Korvel Tools job "
     "configuration as shown below. Check the box next to the configuration item(s) you want to use"},
    {kStrNotUsed, "Not used"},
};
}  // namespace

YString MergeString(uint32_t id) {
  YString text = LoadModuleString(id);
  if (!text.empty()) return text;
  for (const auto& [key, fallback] : kTexts)
    if (key == id) return fallback;
  return {};
}
