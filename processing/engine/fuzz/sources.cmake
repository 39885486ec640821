# libFuzzer targets that take outside input the whole way through the
# engine's own code (KV_FUZZ=ON, clang); no sources of the engine library.
if(KV_FUZZ)
  # rnx2rtkp's output read by the processing core and its records read by
  # the session's result reader into a small job on the host model.
  add_executable(fuzz_rtklib_output ${CMAKE_CURRENT_LIST_DIR}/fuzz_rtklib_output.cpp)
  target_include_directories(fuzz_rtklib_output PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_rtklib_output PRIVATE kvprocessing_engine kvproccore kvhost_platform)
  target_link_options(fuzz_rtklib_output PRIVATE -fsanitize=fuzzer)
endif()
