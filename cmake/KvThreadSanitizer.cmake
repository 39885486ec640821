# KV_TSAN=ON: a ThreadSanitizer build (clang), beside the address and
# undefined-behaviour sanitizer build of `make test`. The two cannot share a
# process, so this is a build directory of its own; `make tsan` (which
# `make test` runs too) configures it in build/tsan, builds only the suites
# below and runs them through CTest on one core, failing on the first report:
#   cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON \
#     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
#   cmake --build build/tsan --target transport_tests collaboration_tests
#   cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -L '^(transport_tests|collaboration_tests)$'
# Tests that start threads on purpose (terminal loops, transfer workers, the
# file port's listener, the remote session's windows) are what it is for.
# Leave out the tests that drive GTK and WebKitGTK (labels dialogs_gtk_tests,
# webview_tests, viewer_tests, autoimport_page_tests and the browser test of
# netimport_tests): GLib's own locks are not instrumented, so the checker
# reports every lock GTK takes inside those libraries.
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
  # As in the address sanitizer's build: a report needs only functions,
  # files and lines, and lld links the instrumented objects in a fraction of
  # the default linker's time.
  if(NOT KV_FULL_DEBUG_INFO)
    set(CMAKE_CXX_FLAGS_DEBUG "-gline-tables-only")
    set(CMAKE_C_FLAGS_DEBUG "-gline-tables-only")
  endif()
  find_program(KV_LLD ld.lld)
  if(KV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
