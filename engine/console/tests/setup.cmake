# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the console command line fuzz target.
vxr_add_fuzzer(NAME command_line_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/console/tests/fuzz/command_line_fuzzer.cpp
  LIBRARIES engine_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/console/tests/fuzz/corpus/command_line_fuzzer)
