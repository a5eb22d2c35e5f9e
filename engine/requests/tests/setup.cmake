# Included by engine/CMakeLists.txt after the engine core's tests are
# declared. The global list test reads its modules through the debuggee
# model's table-made symbol reader, and takes Latin-1 as the native code
# page.
if(TARGET requests_remote_global_list_test)
  target_sources(requests_remote_global_list_test PRIVATE ${CMAKE_SOURCE_DIR}/engine/debuggee/tests/fake_reader.cpp)
  target_link_libraries(requests_remote_global_list_test PRIVATE symbols_core)
  set_property(TEST requests_remote_global_list_test APPEND PROPERTY ENVIRONMENT "VXR_DBG_CODEPAGE=ISO-8859-1")
endif()

# Requests into a real session whose program is a scripted process, the
# debuggee's events between them.
vxr_add_fuzzer(NAME session_request_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/requests/tests/fuzz/session_request_fuzzer.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp
  LIBRARIES engine_core ppc_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/requests/tests/fuzz/corpus/session_request_fuzzer)

# The register requests over the PowerPC register model; the packet-log
# reader (defined later) reads their packets back.
if(TARGET requests_remote_registers_request_test AND TARGET ppc_core)
  target_link_libraries(requests_remote_registers_request_test PRIVATE ppc_core pktview_core)
endif()

# The raw storage requests over the toy platform's memory.
if(TARGET requests_remote_storage_get_block_test AND TARGET debuggee_toy)
  target_link_libraries(requests_remote_storage_get_block_test PRIVATE debuggee_toy)
endif()

# Storage monitors over the toy platform's memory; the packet-log reader
# reads their packets back.
if(TARGET requests_remote_storage_request_test AND TARGET debuggee_toy)
  target_link_libraries(requests_remote_storage_request_test PRIVATE debuggee_toy pktview_core)
endif()
