# Any ephemeris keys and records through the position store's fill and its
# interpolation (KV_FUZZ=ON, clang). Seeds: write_ephemeris_seeds CORPUS,
# then fuzz_ephemeris_records CORPUS.
if(KV_FUZZ)
  add_executable(fuzz_ephemeris_records ${CMAKE_CURRENT_LIST_DIR}/fuzz_ephemeris_records.cpp)
  target_include_directories(fuzz_ephemeris_records PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_ephemeris_records PRIVATE kvprocessing_results)
  target_link_options(fuzz_ephemeris_records PRIVATE -fsanitize=fuzzer)
  add_executable(write_ephemeris_seeds ${CMAKE_CURRENT_LIST_DIR}/write_ephemeris_seeds.cpp)
  target_include_directories(write_ephemeris_seeds PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(write_ephemeris_seeds PRIVATE kvgnssraw)
  target_compile_definitions(write_ephemeris_seeds PRIVATE KV_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
endif()
