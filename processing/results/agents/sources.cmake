# The agents that keep the job's GPS observations in step with its
# occupations: the pairing rules of the vector creator (which two
# occupations make an observation, of which kind, with which base), the
# observation builder (static vectors, kinematic observations with their
# elements, points and rays) and the vector quality agent (results emptied
# when an occupation changes).
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pairing_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pairing_measures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/observation_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kinematic_elements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_code_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector_creator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector_qa.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/pairing_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vector_qa_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/observation_builder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vector_creator_agent_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_COMMON_SATELLITES_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/common_satellites_judge.py")
