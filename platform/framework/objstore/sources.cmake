# The object storage: object graphs written into and read from compound
# files, and the copying of objects between jobs.
list(APPEND YQCOM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/byte_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_stream_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_stream_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copy_objects.cpp
)
list(APPEND YQCOM_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/memory_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/store_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/object_storage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/load_final_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/damaged_storage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/progress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/copy_objects_test.cpp
)
