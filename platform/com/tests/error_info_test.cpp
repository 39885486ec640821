/*
 * Checks the error object that each thread can leave for its caller: set, taken once, cleared by
 * null and invisible to other threads. Both the COM calls and the kv shortcuts for UTF-8 text are
 * used on the same slot.
 */
#include "platform/com/error_info.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/com/memory.h"

namespace {

// Taking empties the thread's slot, so a second call gets a null pointer; S_FALSE also passes the
// SUCCEEDED check.
ComPtr<IErrorInfo> TakeErrorInfo() {
  ComPtr<IErrorInfo> info;
  EXPECT_TRUE(SUCCEEDED(GetErrorInfo(0, &info)));
  return info;
}

TEST(ErrorInfo, CarriesItsDescriptionAndIsTakenOnce) {
  ComPtr<ICreateErrorInfo> created;
  ASSERT_EQ(CreateErrorInfo(&created), S_OK);
  ASSERT_EQ(created->SetDescription(u"Server was unable to process request."), S_OK);
  ComPtr<IErrorInfo> info = created.As<IErrorInfo>();
  ASSERT_TRUE(info);
  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);

  ComPtr<IErrorInfo> taken = TakeErrorInfo();
  // The very object that was set comes back, not a copy.
  ASSERT_EQ(taken.Get(), info.Get());
  BSTR text = nullptr;
  ASSERT_EQ(taken->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(text), u"Server was unable to process request.");
  SysFreeString(text);

  ComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE) << "taking the information clears it";
  EXPECT_FALSE(again);
}

TEST(ErrorInfo, BelongsToTheThreadThatSetItAndNullClearsIt) {
  kv::SetErrorDescription("on the main thread", E_FAIL);
  // Starts as a text that neither outcome gives, so the check also fails if the thread never wrote
  // its answer.
  std::string seen_elsewhere = "unset";
  std::thread([&] {
    ComPtr<IErrorInfo> info;
    seen_elsewhere = GetErrorInfo(0, &info) == S_FALSE ? "" : kv::ErrorDescriptionOf(info.Get());
  }).join();
  EXPECT_EQ(seen_elsewhere, "");

  // The main thread's information is still set at this point, so the S_FALSE below comes from this
  // call.
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

TEST(ErrorInfo, TheShortcutAnswersTheCodeAndKeepsUtf8Text) {
  // The code is handed back unchanged, so a function can set the text and return in one statement.
  EXPECT_EQ(kv::SetErrorDescription("Zeitüberschreitung nach 480000 ms", E_ABORT), E_ABORT);
  ComPtr<IErrorInfo> info = TakeErrorInfo();
  EXPECT_EQ(kv::ErrorDescriptionOf(info.Get()), "Zeitüberschreitung nach 480000 ms");
  EXPECT_EQ(kv::ErrorDescriptionOf(nullptr), "");
}

TEST(ErrorInfo, RefusesAReservedValueOtherThanZero) {
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(1, &info), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
}

}  // namespace
