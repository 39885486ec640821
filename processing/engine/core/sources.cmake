# What the sessions share to run outside engines one at a time.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_turn.cpp
)
