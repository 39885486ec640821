# The engine subsystem: one library of its parts. Each subfolder with a
# sources.cmake appends to KV_PROCESSING_ENGINE_SOURCES,
# KV_PROCESSING_ENGINE_LIBS and KV_PROCESSING_TESTS.
set(KV_PROCESSING_ENGINE_SOURCES "")
set(KV_PROCESSING_ENGINE_LIBS kvframework yqcom kvobjcore)
file(GLOB _engine_parts LIST_DIRECTORIES true ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(part IN LISTS _engine_parts)
  if(IS_DIRECTORY ${part} AND EXISTS ${part}/sources.cmake)
    include(${part}/sources.cmake)
  endif()
endforeach()
list(REMOVE_DUPLICATES KV_PROCESSING_ENGINE_LIBS)

kv_module_code(kvprocessing_engine SOURCES ${KV_PROCESSING_ENGINE_SOURCES} LIBS ${KV_PROCESSING_ENGINE_LIBS})
list(APPEND KV_PROCESSING_TEST_LIBS kvprocessing_engine)
