# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the oracle the storage unit formatter test reads and the
# formatter fuzz target.

# The code page 1047 codes of the characters 32 to 127, as the platform's
# converter gives them: the oracle of the EBCDIC character column.
find_program(VXR_ICONV iconv REQUIRED)
set(ebcdic_oracle ${VXR_FIXTURE_DIR}/ebcdic1047.bin)
add_custom_command(OUTPUT ${ebcdic_oracle}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VXR_FIXTURE_DIR}
  COMMAND sh -c "LC_ALL=C awk 'BEGIN { for (i = 32; i < 128; i++) printf \"%c\", i }' | '${VXR_ICONV}' -f ISO-8859-1 -t IBM1047 > \"$1\"" sh ${ebcdic_oracle}
  VERBATIM)
add_custom_target(oracle_ebcdic1047 DEPENDS ${ebcdic_oracle})
if(TARGET session_dplx_storage_unit_formatter_test)
  add_dependencies(session_dplx_storage_unit_formatter_test oracle_ebcdic1047)
endif()

vxr_add_fuzzer(NAME storage_unit_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/fuzz/storage_unit_fuzzer.cpp
  LIBRARIES engine_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/fuzz/corpus/storage_unit_fuzzer)

# The thread-stepping test runs the session over the debuggee model's toy
# platform, whose operating system it answers.
if(TARGET session_dplx_thread_stepping_test AND TARGET debuggee_toy)
  target_link_libraries(session_dplx_thread_stepping_test PRIVATE debuggee_toy)
endif()

# The registers over the real PowerPC model as well as a scripted one.
if(TARGET session_dplx_register_manager_test AND TARGET ppc_core)
  target_link_libraries(session_dplx_register_manager_test PRIVATE ppc_core)
endif()

vxr_add_fuzzer(NAME register_text_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/fuzz/register_text_fuzzer.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp
  LIBRARIES engine_core ppc_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/fuzz/corpus/register_text_fuzzer)
