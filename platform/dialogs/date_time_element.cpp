/*
 * Holds one GPS time and converts it to and from typed text and binary values. Typed text goes
 * through ParseText and then InBounds before it replaces the time, while SetValue and SetBinValue
 * store theirs without the bounds test. The field works on its own time_ and not on the base's
 * pair of control and element values, so accepted input counts at once, without a TransferElemData
 * call.
 */
#include "platform/dialogs/date_time_element.h"

#include <charconv>
#include <cstdint>

#include "platform/framework/stored_value.h"
#include "platform/objcore/civil_days.h"

namespace {

// Day number of the GPS epoch, 6 January 1980; midnight of that day is second 0.
constexpr int64_t kGpsEpochDays = kv::DaysFromCivil(1980, 1, 6);

// Reads exactly `digits` decimal digits at `at`.
bool ReadField(std::string_view text, size_t& at, size_t digits, int& out) {
  if (at + digits > text.size()) return false;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + digits, out);
  // from_chars stops at the first character it cannot use, so "1a" read as two digits ends early
  // and is refused.
  if (ec != std::errc() || end != text.data() + at + digits) return false;
  // The position moves only on success, ready for the next field.
  at += digits;
  return true;
}

bool Expect(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// Counts from the first of the month to the first of the next, so leap years come out right: 1
// February to 1 March 2024 is 29 days. December runs into January of the next year.
constexpr int DaysInMonth(int64_t year, int month) {
  return static_cast<int>(kv::DaysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                          kv::DaysFromCivil(year, month, 1));
}

}  // namespace

CGPSDateTimeDialogElem::CGPSDateTimeDialogElem(YString name, int32_t id, uint32_t flags, const TGPSTimeNS& value,
                                               const TGPSTimeNS& earliest, const TGPSTimeNS& latest,
                                               HINSTANCE instance)
    : CDialogElement(std::move(name), id, flags, instance), time_(value), earliest_(earliest), latest_(latest) {}

void CGPSDateTimeDialogElem::SetValue(const TGPSTimeNS& time) { time_ = time; }

YString CGPSDateTimeDialogElem::GetText() const { return time_.AsString(0, 0, "yyyy-MM-dd"); }

std::optional<TGPSTimeNS> CGPSDateTimeDialogElem::ParseText(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  // A non-blank character is known to exist here, so the search from the end finds one too.
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadField(text, at, 4, year) || !Expect(text, at, '-') || !ReadField(text, at, 2, month) ||
      !Expect(text, at, '-') || !ReadField(text, at, 2, day))
    return std::nullopt;
  if (at < text.size() && text[at] == 'T') {
    ++at;
  } else {
    const size_t before = at;
    while (at < text.size() && text[at] == ' ') ++at;
    // Without a "T", at least one blank must part date and time.
    if (at == before) return std::nullopt;
  }
  // The final position test refuses anything after the seconds, such as a fraction.
  if (!ReadField(text, at, 2, hour) || !Expect(text, at, ':') || !ReadField(text, at, 2, minute) ||
      !Expect(text, at, ':') || !ReadField(text, at, 2, second) || at != text.size())
    return std::nullopt;
  // The month is tested first because DaysInMonth needs one from 1 to 12.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  // 1980-01-07 01:00:00 is one day and one hour after the epoch: 86400 + 3600 = 90000.
  const int64_t seconds =
      (kv::DaysFromCivil(year, month, day) - kGpsEpochDays) * 86400 + hour * 3600 + minute * 60 + second;
  // Dates before the epoch come out negative; the sum is 64 bits wide so that late ones show as
  // too large before the cast.
  if (seconds < 0 || seconds > int64_t{UINT32_MAX}) return std::nullopt;
  return TGPSTimeNS(static_cast<uint32_t>(seconds), 0);
}

bool CGPSDateTimeDialogElem::InBounds(const TGPSTimeNS& time) const {
  if (earliest_ == TGPSTimeNS() && latest_ == TGPSTimeNS()) return true;
  // Both ends are included: a time equal to the earliest or latest passes.
  return !(time < earliest_) && !(latest_ < time);
}

bool CGPSDateTimeDialogElem::GetBinValue(yq_com::bin_value& value) const {
  const TStoredBinValue stored = TStoredBinValue::Of(kBinRecord, time_);
  return value.Assign(stored) == S_OK;
}

bool CGPSDateTimeDialogElem::SetBinValue(const yq_com::bin_value& value) {
  const _bin_value_descr descr = value.GetDescr();
  // Only the size and the presence of data are tested, not the value's type.
  if (descr.size != sizeof(TGPSTimeNS) || value.GetDataPtr() == nullptr) return false;
  uint32_t words[2];
  static_assert(sizeof words == sizeof(TGPSTimeNS));
  const auto* bytes = static_cast<const unsigned char*>(value.GetDataPtr());
  for (int w = 0; w < 2; ++w) {
    words[w] = 0;
    // The lowest byte comes first: 01 02 00 00 gives 0x0201, which is 513.
    for (int i = 0; i < 4; ++i) words[w] |= uint32_t{bytes[4 * w + i]} << (8 * i);
  }
  // Keeps the nanoseconds below one second: 1500000000 becomes 500000000, with no carry into the
  // seconds.
  time_ = TGPSTimeNS(words[0], words[1] % 1000000000u);
  return true;
}

bool CGPSDateTimeDialogElem::AcceptsInput(std::string_view text) const {
  std::optional<TGPSTimeNS> time = ParseText(text);
  return time && InBounds(*time);
}

bool CGPSDateTimeDialogElem::PutInput(std::string_view text) {
  std::optional<TGPSTimeNS> time = ParseText(text);
  if (!time || !InBounds(*time)) return false;
  time_ = *time;
  return true;
}

bool CGPSDateTimeDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CGPSDateTimeDialogElem" || CDialogElement::IsClassOf(class_name);
}
