# The automatic import of reference-station data before a processing run:
# the client of the reference-data web service and the facts it adds to
# the user's settings, the settings page with its options file, and the
# session that asks the service and has the host import the first file
# named, over ftp. The client and the session are judged by a loopback SOAP
# service in Python (lxml's XMLSchema and zeep reading the requests, zeep
# building the answers) and a loopback FTP server (pyftpdlib). The page is
# a browser window: its tests run under xvfb-run in a binary of their own
# (tests/CMakeLists.txt); what needs no browser is tested in
# processing_tests.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/client_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/found_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_service_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autoimport_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_view_element.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/found_file_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_import_session.cpp
)
list(APPEND KV_PROCESSING_RESULTS_LIBS kvsoap kvxml kvobjcore kvwebview kvdlg kvshell kvnet)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/found_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/loopback_soap_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/web_service_client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/autoimport_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/found_file_address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/automatic_import_run_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_SOAP_SERVICE_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/soap_service_judge.py"
  KV_SOAP_SERVICE_WSDL="${CMAKE_CURRENT_LIST_DIR}/tests/reference_data_service.wsdl"
  KV_NET_TEST_SCRIPTS="${PROJECT_SOURCE_DIR}/platform/net/tests")
if(KV_BUILD_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/autoimport_tests)
endif()

# Any bytes as the service's answer through the client's reading of it, and
# as the options file and the settings a page hands back (KV_FUZZ=ON, clang).
if(KV_FUZZ)
  add_executable(fuzz_soap_answer ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_soap_answer.cpp)
  target_include_directories(fuzz_soap_answer PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_soap_answer PRIVATE kvprocessing_results kvsoap)
  target_link_options(fuzz_soap_answer PRIVATE -fsanitize=fuzzer)
  add_executable(fuzz_autoimport_options ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_autoimport_options.cpp)
  target_include_directories(fuzz_autoimport_options PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_autoimport_options PRIVATE kvprocessing_results kvhost_platform)
  target_link_options(fuzz_autoimport_options PRIVATE -fsanitize=fuzzer)
endif()
