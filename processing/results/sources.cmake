# What keeps the job's GPS observations in step with its occupations, the
# results of processing runs and the automatic import. interim/ holds
# stand-ins for the agents and sessions still to come; their contract tests
# are in tests/, what only the stand-ins do in interim/tests/.
kv_module_code(kvprocessing_results SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/index/occup_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index/occupation_offset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interim/vector_creator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interim/net_import_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interim/net_import_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interim/count_dops_session.cpp
  LIBS kvframework kvhost_platform
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/occup_index_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/occup_index_engine_share_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/occupation_offset_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vector_creator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/interim_sessions_contract_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interim/tests/interim_sessions_test.cpp
)
list(APPEND KV_PROCESSING_TEST_LIBS kvprocessing_results kvhost_platform)

# The common epochs of two occupations, read through an epoch cache for the
# DOP computation; judged by numpy reading the same RINEX files.
target_sources(kvprocessing_results PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dops/epoch_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dops/epoch_pair.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/dops/tests/imported_occupations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dops/tests/common_epochs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dops/tests/epoch_cache_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_COMMON_EPOCHS_JUDGE="${CMAKE_CURRENT_LIST_DIR}/dops/tests/common_epochs_judge.py")

# The matrix and polynomial helpers of the event positions' fits; numpy
# judges them from outside.
target_sources(kvprocessing_results PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/events/matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/polynomial.cpp
)
# The positions of kinematic event epochs, fitted from the solved epochs
# around them; numpy judges the fits.
target_sources(kvprocessing_results PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/events/event_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/event_positions.cpp
)
target_link_libraries(kvprocessing_results PUBLIC kvgeo)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/events/tests/numeric_judge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/tests/matrix_polynomial_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/tests/helpers_numpy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events/tests/event_positions_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_NUMERIC_JUDGE="${CMAKE_CURRENT_LIST_DIR}/events/tests/numeric_judge.py")

# The pairing rules of the vector creator: which two occupations make a GPS
# observation, of which kind, with which base; judged on imported RINEX
# occupations.
target_sources(kvprocessing_results PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/agents/pairing_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agents/pairing_measures.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/agents/tests/pairing_rules_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_COMMON_SATELLITES_JUDGE="${CMAKE_CURRENT_LIST_DIR}/agents/tests/common_satellites_judge.py")

# Satellite positions on a 128 s grid from the broadcast and precise
# ephemerides of an occupation's raw data; judged by RTKLIB's orbits and
# numpy references of the same schemes.
target_sources(kvprocessing_results PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/orbits/broadcast_orbits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orbits/orbit_fills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orbits/sat_position_store.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/orbits/tests/orbit_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orbits/tests/position_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orbits/tests/orbits_judged_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_ORBIT_JUDGE="${CMAKE_CURRENT_LIST_DIR}/orbits/tests/orbit_judge.py"
  KV_PRECISE_CUBIC_JUDGE="${CMAKE_CURRENT_LIST_DIR}/orbits/tests/precise_cubic_judge.py"
  KV_GLONASS_SCHEME_JUDGE="${CMAKE_CURRENT_LIST_DIR}/orbits/tests/glonass_scheme_judge.py"
  KV_ORBIT_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/orbits/tests/data")

# The vector quality agent: empties the results of the observations of an
# occupation whose times, set-up or enabled flag change, in that change's
# context.
target_sources(kvprocessing_results PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/agents/vector_qa.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/agents/tests/vector_qa_test.cpp
)
