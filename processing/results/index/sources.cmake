# The occupation index and the antenna offset of an observation's side.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/occup_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/occupation_offset.cpp
)
