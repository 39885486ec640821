# Stand-ins for the sessions still to come; their contracts are tested in
# ../tests/.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/net_import_session.cpp
)
