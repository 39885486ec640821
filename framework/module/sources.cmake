list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/module_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_class_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_update.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvcom kvobjcore kvkeystore)

# Small modules that the module tests load for real; the demo shows them
# too, so they are built with or without tests.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/module/tests)

if(KV_BUILD_TESTS)
  list(APPEND KV_FRAMEWORK_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/tests/module_loading_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/module_registration_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/property_module_test.cpp
  )
  # The tests load the modules from the build tree: build them first.
  function(_kv_module_tests_need_modules)
    if(TARGET framework_tests)
      add_dependencies(framework_tests kvtest_alpha kvtest_beta kvtest_gamma kvtest_empty kvtest_failing kvtest_broken)
    endif()
  endfunction()
  cmake_language(DEFER CALL _kv_module_tests_need_modules)
endif()
