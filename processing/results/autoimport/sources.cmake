# The automatic import of reference-station data before a processing run:
# the client of the reference-data web service and the facts it adds to
# the user's settings; the session that asks it and has the host import
# the first file named, over ftp. Judged by a loopback SOAP service in
# Python (lxml's XMLSchema and zeep reading the requests, zeep building the
# answers) and a loopback FTP server (pyftpdlib).
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/client_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/found_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_service_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/found_file_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_import_session.cpp
)
list(APPEND KV_PROCESSING_RESULTS_LIBS kvsoap kvxml kvobjcore kvshell kvnet)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/found_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/loopback_soap_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/web_service_client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/found_file_address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/automatic_import_run_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_SOAP_SERVICE_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/soap_service_judge.py"
  KV_SOAP_SERVICE_WSDL="${CMAKE_CURRENT_LIST_DIR}/tests/reference_data_service.wsdl"
  KV_NET_TEST_SCRIPTS="${PROJECT_SOURCE_DIR}/platform/net/tests")

# Any bytes as the service's answer through the client's reading of it
# (KV_FUZZ=ON, clang).
if(KV_FUZZ)
  add_executable(fuzz_soap_answer ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_soap_answer.cpp)
  target_include_directories(fuzz_soap_answer PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_soap_answer PRIVATE kvprocessing_results kvsoap)
  target_link_options(fuzz_soap_answer PRIVATE -fsanitize=fuzzer)
endif()
