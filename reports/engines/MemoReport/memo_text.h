// The project text: the placeholders a template may hold, their values for
// a job, and the data document the HTML form of the item is made from.
#pragma once

#include <array>

#include "platform/framework/property_object.h"
#include "platform/reportcore/report_doc.h"

namespace memo_text {

inline constexpr int kPlaceholderCount = 10;
using PlaceholderTable = std::array<TReportPlaceholder, kPlaceholderCount>;

// The template a new item starts with: one line per placeholder, each
// ended by CR LF.
YString DefaultTemplate();

// What the value of the placeholder at `index` is, in the words a user
// reads in a warning about it ("project name" for %PROJECT NAME%).
YString PlaceholderWords(int index);

// The placeholders with empty values.
PlaceholderTable EmptyPlaceholders();

// The placeholders with the job's values (empty where the job has none);
// texts as the properties' classes write them in `environment`.
PlaceholderTable ProjectPlaceholders(IPropertyObject* job, IUnknown* environment);

// The data document's text: the declaration (UTF-16), "data" with the
// title, the template's lines as "text" elements separated by "br", and
// each placeholder replaced by an element holding its value. One pass over
// the template: a value is never searched for placeholders again. The
// title, the template's text and the values are escaped.
YString DataText(const YString& title, const YString& text, const PlaceholderTable& placeholders);

}  // namespace memo_text
