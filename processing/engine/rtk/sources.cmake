# The RTK session of a processing run.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/rtk_engine_session.cpp
)
