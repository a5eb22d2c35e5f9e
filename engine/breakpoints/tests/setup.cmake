# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the breakpoint request fuzz target.
vxr_add_fuzzer(NAME breakpoint_request_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/breakpoints/tests/fuzz/breakpoint_request_fuzzer.cpp
  LIBRARIES engine_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/breakpoints/tests/fuzz/corpus/breakpoint_request_fuzzer)

# The collection's test runs over the scripted operating system.
if(TARGET breakpoints_dplx_breakpoint_manager_test)
  target_sources(breakpoints_dplx_breakpoint_manager_test
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp)
endif()
