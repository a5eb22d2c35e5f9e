# Included after the language tests' fixtures are declared.
# Modules, parts and entries over the real symbol reader (a source that the
# session tests do not glob, so it stays out of the scripted system): the line tests'
# programs, their library and a C++ library of a namespace, an overload and
# a constructor emitted twice, placed in a toy process. The plug-ins beside
# it; readelf's units, symbols and the C++ names through c++filt beside the
# fixtures.
find_program(VXR_PPC_CXXFILT powerpc-linux-gnu-c++filt REQUIRED)
if(TARGET vxrsymbols AND TARGET debuggee_toy AND TARGET fixture_usl_lines32)
  set(parts_fixtures)
  foreach(bits 32 64)
    vxr_add_ppc_fixture(NAME parts_lib${bits} BITS ${bits} CXX SHARED
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/fixtures/parts_lib.cpp
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/fixtures/parts_shape.h)
    list(APPEND parts_fixtures parts_lib${bits})
  endforeach()
  # The 32-bit library as a member of an archive.
  find_program(VXR_PPC32_AR powerpc-linux-gnu-ar REQUIRED)
  vxr_fixture_path(parts_lib32_path parts_lib32)
  add_custom_command(OUTPUT ${VXR_FIXTURE_DIR}/parts_members.a
    COMMAND ${CMAKE_COMMAND} -E rm -f ${VXR_FIXTURE_DIR}/parts_members.a
    COMMAND ${VXR_PPC32_AR} rc ${VXR_FIXTURE_DIR}/parts_members.a ${parts_lib32_path}
    DEPENDS fixture_parts_lib32 ${parts_lib32_path} VERBATIM)
  add_custom_target(fixture_parts_members DEPENDS ${VXR_FIXTURE_DIR}/parts_members.a)
  set(parts_oracles fixture_parts_members)
  # The monitor tests' globals, with readelf's data objects beside it.
  vxr_add_ppc_fixture(NAME monitors_target32 BITS 32
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/fixtures/monitors_target.c)
  vxr_fixture_path(monitors_path monitors_target32)
  add_custom_command(OUTPUT ${monitors_path}.objects
    COMMAND sh -c "'${VXR_PPC_READELF}' -s -W \"$1\" | awk '$4 == \"OBJECT\" && $7 != \"UND\" { print $8, $2, $3 }' > \"$1.objects\"" sh ${monitors_path}
    DEPENDS fixture_monitors_target32 ${monitors_path} VERBATIM)
  add_custom_target(parts_objects_monitors_target32 DEPENDS ${monitors_path}.objects)
  list(APPEND parts_oracles parts_objects_monitors_target32)
  foreach(f usl_lines32 usl_lines64 usl_lib32 usl_lib64 parts_lib32 parts_lib64 monitors_target32)
    vxr_fixture_path(path ${f})
    add_custom_command(OUTPUT ${path}.parts
      COMMAND sh -c "{ '${VXR_PPC_READELF}' -W --debug-dump=info \"$1\" | awk '/DW_TAG_compile_unit/ { cu = 1; next } cu && /DW_AT_name/ { sub(/.*: /, \"\"); print \"unit \" $0; cu = 0 }'; '${VXR_PPC_READELF}' -s -W \"$1\" | awk '$4 == \"FUNC\" && $7 != \"UND\" && $3 != 0 { print \"func \" $8 \" \" $2 \" \" $3 }'; '${VXR_PPC_OBJDUMP}' -d \"$1\" | grep -E '^[0-9a-f]+ <' | sed 's/^\\([0-9a-f]*\\) <\\(.*\\)>:$/label \\2 \\1/'; '${VXR_PPC_READELF}' -s -W \"$1\" | awk '$4 == \"FUNC\" && $7 != \"UND\" { print $8 }' | '${VXR_PPC_CXXFILT}' | sed 's/^/demangled /'; } > \"$1.parts\"" sh ${path}
      DEPENDS fixture_${f} ${path} VERBATIM)
    add_custom_target(parts_oracle_${f} DEPENDS ${path}.parts)
    list(APPEND parts_oracles parts_oracle_${f} fixture_${f})
  endforeach()
  # readelf's decoded lines of the libraries.
  foreach(f parts_lib32 parts_lib64 monitors_target32)
    vxr_fixture_path(path ${f})
    add_custom_command(OUTPUT ${path}.decodedline
      COMMAND sh -c "'${VXR_PPC_READELF}' -W --debug-dump=decodedline \"$1\" > \"$1.decodedline\"" sh ${path}
      DEPENDS fixture_${f} ${path} VERBATIM)
    add_custom_target(parts_lines_${f} DEPENDS ${path}.decodedline)
    list(APPEND parts_oracles parts_lines_${f})
  endforeach()
  set(parts_bin ${CMAKE_CURRENT_BINARY_DIR}/parts_install/bin)
  vxr_add_gtest(NAME session_part_model_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session/tests/part_model_over_reader.cpp
    LIBRARIES engine_core debuggee_toy ${CMAKE_DL_LIBS} DEPENDS vxrsymbols ${parts_oracles} fixture_scopes_c32 oracle_usl_lines32
    oracle_usl_lines64 oracle_usl_lib32 oracle_usl_lib64)
  set_target_properties(session_part_model_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${parts_bin})
  vxr_plugins_beside(TARGET session_part_model_test DIR ${parts_bin} PLUGINS vxrsymbols)
  # Breakpoint conditions bind the version-2 fake evaluator beside it.
  add_library(fake_evaluator_parts MODULE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/plugins/fake_evaluator_plugin.cpp)
  target_include_directories(fake_evaluator_parts PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(fake_evaluator_parts PRIVATE FAKE_VERSION=2)
  set_target_properties(fake_evaluator_parts PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME vxrdecx1
    LIBRARY_OUTPUT_DIRECTORY ${parts_bin})
  set_target_properties(session_part_model_test PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(session_part_model_test fake_evaluator_parts)
  # The exported program meets the plug-ins' own copies of the foundation.
  set_property(TEST session_part_model_test APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_odr_violation=0")
  if(TARGET vxrppc)
    add_dependencies(session_part_model_test vxrppc)
    vxr_plugins_beside(TARGET session_part_model_test DIR ${parts_bin} PLUGINS vxrppc)
  endif()
endif()
