# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the console command line fuzz target.
vxr_add_fuzzer(NAME command_line_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/console/tests/fuzz/command_line_fuzzer.cpp
  LIBRARIES engine_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/console/tests/fuzz/corpus/command_line_fuzzer)

# The console command over a session whose program is a scripted process.
foreach(t console_dplx_remote_command_log_test console_dplx_remote_command_log_text_test)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp)
  endif()
endforeach()
vxr_add_fuzzer(NAME console_command_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/console/tests/fuzz/console_command_fuzzer.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp
  LIBRARIES engine_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/console/tests/fuzz/corpus/console_command_fuzzer)

# The register assignment over the PowerPC register model.
if(TARGET console_dplx_remote_command_log_set_test AND TARGET ppc_core)
  target_sources(console_dplx_remote_command_log_set_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp)
  target_link_libraries(console_dplx_remote_command_log_set_test PRIVATE ppc_core)
endif()
