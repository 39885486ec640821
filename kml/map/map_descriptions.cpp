/*
 * Builds the description texts of map placemarks from the module's format strings. Codes and
 * comments are escaped before they go into a format, so the markup in the formats themselves stays
 * intact. Each function cuts its finished text to the description limit as its last step.
 */
#include "kml/map/map_descriptions.h"

#include "framework/strings/module_string.h"
#include "kml/export/kml_text.h"
#include "kml/map/map_kml_text.h"
#include "kml/export/kml_strings.h"

namespace kml_map {

std::string MapPointDescription(bool show_code, bool show_height, const YString& code, double height,
                                const YString& comment) {
  std::string text;
  const std::string escaped_code = kml::HtmlEscaped(code);
  if (show_code && show_height) {
    // With no code the height-only format is used, so no label stands before an empty value.
    text = code.empty() ? FormatModuleText(LoadModuleString(kml::strings::kHeight), {height})
                        : FormatModuleText(LoadModuleString(kml::strings::kHeightAndCode), {height, escaped_code});
  } else if (show_code) {
    // Without a code the text stays empty, and a comment then starts on the first line.
    if (!code.empty()) text = FormatModuleText(LoadModuleString(kml::strings::kCode), {escaped_code});
  } else if (show_height) {
    text = FormatModuleText(LoadModuleString(kml::strings::kHeight), {height});
  }
  if (!comment.empty()) {
    if (!text.empty()) text += "\r\n";
    text += LoadModuleString(kml::strings::kCommentPrefix);
    text += kml::HtmlEscaped(comment);
  }
  return kml::LimitCharacters(text, kml::kDescriptionLimit);
}

std::string TimesDescription(uint32_t with_comment, uint32_t without_comment, const std::string& first_time,
                             const std::string* second_time, const YString& comment) {
  std::string text;
  const std::string escaped = kml::HtmlEscaped(comment);
  // A null second time selects the formats with one time. Both format ids must then take their
  // values in this order: the times first, the comment last.
  if (second_time != nullptr) {
    text = comment.empty() ? FormatModuleText(LoadModuleString(without_comment), {first_time, *second_time})
                           : FormatModuleText(LoadModuleString(with_comment), {first_time, *second_time, escaped});
  } else {
    text = comment.empty() ? FormatModuleText(LoadModuleString(without_comment), {first_time})
                           : FormatModuleText(LoadModuleString(with_comment), {first_time, escaped});
  }
  return kml::LimitCharacters(text, kml::kDescriptionLimit);
}

std::string CommentDescription(const YString& comment) {
  // The limit counts the escaped text, so a single & uses five characters of it.
  return kml::LimitCharacters(kml::HtmlEscaped(comment), kml::kDescriptionLimit);
}

}  // namespace kml_map
