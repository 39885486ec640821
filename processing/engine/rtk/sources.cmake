# The RTK session of a processing run: the engine's parameter block, the
# routing of its epochs and the writing of its results.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/antenna_offsets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtk_parameter_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtk_epoch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtk_epoch_router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtk_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtk_engine_session.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvproccore kvprocess kvgeo kvprocessing_results)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/rtk_test_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rtk_epoch_routing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rtk_engine_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rtk_session_behaviour_test.cpp
  # The engine program's test helpers: a run folder and rnx2rtkp run directly.
  ${PROJECT_SOURCE_DIR}/platform/proccore/tests/rtk_engine_run.cpp
)
list(APPEND KV_PROCESSING_TEST_LIBS kvhost_platform kvproccore kvprocess)
# rtk.eng goes into the build's application folder (tools/rtkeng).
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_BUILD_APP_DIR="${CMAKE_BINARY_DIR}/app"
  KV_RTK_JUDGE_CURRENT="${PROJECT_SOURCE_DIR}/platform/proccore/tests/judge_current.py"
  KV_RTK_WEIGHTED_MEAN="${CMAKE_CURRENT_LIST_DIR}/tests/weighted_mean.py"
  KV_RTK_FAKE_ENGINE="${CMAKE_CURRENT_LIST_DIR}/tests/fake_rtk_engine.py")
# The tests start the real engine program, which is made after this folder.
function(kv_rtk_tests_need_the_engine)
  if(TARGET processing_tests AND TARGET rtkeng)
    add_dependencies(processing_tests rtkeng)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kv_rtk_tests_need_the_engine)
