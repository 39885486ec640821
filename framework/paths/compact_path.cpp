/*
 * Shortens a path by dropping folders from the middle, growing the tail from the file name
 * leftwards while the result stays below the limit.
 */
#include "framework/paths/compact_path.h"

#include "framework/tokens/str_token_list.h"

YString CompactPath(const YString& path, size_t max_length, bool keep_name) {
  if (path.size() < max_length) return path;
  const CPathTokenList parts(path);
  const size_t count = parts.GetCount();
  if (count == 0) return YString();
  const YString& name = parts.GetAt(count - 1);
  if (name.size() > max_length) return keep_name ? name : YString();
  if (count == 1) return name;
  if (count == 2) {
    const YString both = parts.GetAt(0) + "/" + name;
    return both.size() < max_length ? both : name;
  }
  const YString head = parts.GetAt(0) + "/.../";
  if ((head + name).size() >= max_length) return name;
  YString best = head + name;
  YString tail = name;
  // Stops at 1, as part 0 is already in `head`. With limit 22, "data/jobs/2020/site/a.txt" gives
  // "data/.../site/a.txt".
  for (size_t k = count - 2; k >= 1; --k) {
    tail = parts.GetAt(k) + "/" + tail;
    if ((head + tail).size() >= max_length) return best;
    best = head + tail;
  }
  return best;
}
