# One CTest test per GoogleTest suite, listed when ctest starts.
#
# A sanitized test process costs about half a second of CPU before its first
# test runs (relocating and registering the instrumented libraries, the leak
# check at exit), more than most tests themselves. One process per suite keeps
# that cost to a few hundred processes while every suite still runs apart from
# the others and in parallel. The tests of a binary do not rely on running
# alone: they pass with the whole binary run in one process.
#
# kv_test() calls kv_add_suite_tests(TARGET); ctest runs the generated include
# file, which lists the binary's suites again whenever the binary is newer than
# the list, and adds a test named after each suite ("ProjectFile"), running
# `BINARY --gtest_filter=ProjectFile.*`. One test alone:
# `build/asan/bin/BINARY --gtest_filter=Suite.Test`.

set(KV_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KvTestSuites.cmake)

function(kv_add_suite_tests target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(GENERATE OUTPUT ${base}_suites_include.cmake CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${base}_suites.cmake]==] OR
     [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${base}_suites.cmake]==])
    include([==[${KV_TEST_SUITES_SCRIPT}]==])
    kv_write_suite_tests([==[$<TARGET_FILE:${target}>]==] [==[${base}_suites.cmake]==]
      [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${ARG_ENVIRONMENT}]==] [==[${target}]==])
  endif()
  include([==[${base}_suites.cmake]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suites_include.cmake)
endfunction()

# Runs inside ctest: writes TESTS_FILE with one add_test() per suite of EXE.
function(kv_write_suite_tests exe tests_file workdir environment label)
  execute_process(COMMAND ${exe} --gtest_list_tests
    WORKING_DIRECTORY ${workdir}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${exe} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
  endif()

  # Suites are the unindented lines ending in '.', optionally followed by a
  # type comment; their tests follow indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
      set(suite ${CMAKE_MATCH_1})
      list(APPEND suites ${suite})
      set(count_${suite} 0)
    elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        math(EXPR count_${suite} "${count_${suite}} + 1")
      endif()
    endif()
  endforeach()

  set(content "# Written by ctest from `${exe} --gtest_list_tests`.\n")
  foreach(suite IN LISTS suites)
    string(APPEND content
      "add_test([==[${suite}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
      " LABELS [==[${label}]==] ENVIRONMENT [==[${environment}]==]")
    if(suite MATCHES "(^|/)DISABLED_" OR count_${suite} EQUAL 0)
      string(APPEND content " DISABLED TRUE")
    else()
      # Skipped only when every test of the suite was skipped (a failure
      # among them is never hidden: then fewer than all were skipped).
      if(count_${suite} EQUAL 1)
        set(skipped "1 test")
      else()
        set(skipped "${count_${suite}} tests")
      endif()
      string(APPEND content " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] ${skipped}, listed below:]==]")
    endif()
    string(APPEND content ")\n")
  endforeach()
  file(WRITE ${tests_file} "${content}")
endfunction()
