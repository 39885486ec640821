# KV_TSAN=ON: a ThreadSanitizer build (clang), beside the address and
# undefined-behaviour sanitizer build of `make test`. The two cannot share a
# process, so this is a build directory of its own:
#   cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON \
#     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
#   cmake --build build/tsan --target transport_tests collaboration_tests
#   cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -L transport_tests
# Tests that start threads on purpose (terminal loops, transfer workers, the
# file port's listener) are what it is for. The whole suite runs clean but
# for the tests that drive GTK and WebKitGTK (labels dialogs_gtk_tests,
# webview_tests, viewer_tests, autoimport_page_tests and the browser test of
# netimport_tests): GLib's own locks are not instrumented, so the checker
# reports every lock GTK takes inside those libraries. Leave them out with
#   ctest -E '^(dialogs_gtk_tests|webview_tests|viewer_tests|autoimport_page_tests|netimport_browser_tests)$'
option(KV_TSAN "Build with ThreadSanitizer (clang)" OFF)

if(KV_TSAN)
  if(KV_SANITIZE)
    message(FATAL_ERROR "KV_TSAN and KV_SANITIZE exclude each other: use a build directory for each")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KV_TSAN needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
