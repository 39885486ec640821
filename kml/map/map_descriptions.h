// The descriptions of map-view placemarks, built from the module's formats.
// A job's own texts (codes, comments) are escaped for the viewer's HTML;
// the result keeps to the description limit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/ystring.h"

namespace kml_map {

// A point's: its height and code as the two show flags ask, then its
// comment on a line of its own.
std::string MapPointDescription(bool show_code, bool show_height, const YString& code, double height,
                                const YString& comment);

// Times and a comment in the format with a comment (`with_comment`) or, when
// the comment is empty, in the one without (`without_comment`).
std::string TimesDescription(uint32_t with_comment, uint32_t without_comment, const std::string& first_time,
                             const std::string* second_time, const YString& comment);

// Only the comment: what an object whose times cannot be had shows.
std::string CommentDescription(const YString& comment);

}  // namespace kml_map
