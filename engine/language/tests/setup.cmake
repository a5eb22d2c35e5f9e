# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the fixtures and oracle files the line and module tests read,
# and the reader plug-in those tests bind from their own bin folder.
# Every language test that reaches the process or the launcher answers
# the operating system with the scripted one of the doubles.
# The breakpoint test runs over the debuggee model's toy platform, whose
# operating system it answers instead.
file(GLOB language_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/*_test.cpp)
foreach(src IN LISTS language_tests)
  get_filename_component(name ${src} NAME_WE)
  if(NOT TARGET language_${name})
    continue()
  endif()
  if(name STREQUAL "usl_breakpoint_test")
    if(TARGET debuggee_toy)
      target_link_libraries(language_${name} PRIVATE debuggee_toy)
    endif()
  else()
    target_sources(language_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp)
  endif()
endforeach()

# The expressions that breakpoint conditions need come later: every test
# program that links the engine core gets test-only ones.
set(usl_pending_expression ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/lcc_expression_pending.cpp)
foreach(dir IN LISTS engine_core_dirs)
  file(GLOB core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests/*_test.cpp)
  foreach(src IN LISTS core_tests)
    get_filename_component(name ${src} NAME_WE)
    if(TARGET ${dir}_${name})
      target_sources(${dir}_${name} PRIVATE ${usl_pending_expression})
    endif()
  endforeach()
endforeach()

if(VXR_FUZZ OR NOT TARGET vxrsymbols)
  return()
endif()

find_program(VXR_PPC_READELF powerpc-linux-gnu-readelf REQUIRED)
find_program(VXR_PPC_ADDR2LINE powerpc-linux-gnu-addr2line REQUIRED)
find_program(VXR_PPC_OBJDUMP powerpc-linux-gnu-objdump REQUIRED)

# A C program of two units with debug information and one without (32 and
# 64 bits), and a C++ library whose inline function is expanded in two
# functions (32 and 64 bits).
set(usl_dir ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/fixtures)
set(usl_fixtures)
foreach(bits 32 64)
  vxr_add_ppc_fixture(NAME usl_nodebug${bits} BITS ${bits} OBJECT NODEBUG SOURCES ${usl_dir}/lines_nodebug.c)
  vxr_fixture_path(nodebug usl_nodebug${bits})
  vxr_add_ppc_fixture(NAME usl_lines${bits} BITS ${bits} SOURCES ${usl_dir}/lines_main.c ${usl_dir}/lines_util.c
    LINK ${nodebug} DEPENDS ${nodebug})
  vxr_add_ppc_fixture(NAME usl_lib${bits} BITS ${bits} CXX SHARED SOURCES ${usl_dir}/lines_lib.cpp)
  list(APPEND usl_fixtures usl_lines${bits} usl_lib${bits})
endforeach()

# A large program for the line look-up benchmark: thousands of functions
# with a loop each.
set(many_lines_c ${CMAKE_CURRENT_BINARY_DIR}/usl_many_lines.c)
add_custom_command(OUTPUT ${many_lines_c}
  COMMAND sh -c "awk 'BEGIN { for (i = 0; i < 5000; i++) printf \"int f_%05d(int n)\\n{\\n    int t = %d;\\n    int i;\\n    for (i = 0; i < n; i++)\\n        t += i;\\n    return t;\\n}\\n\", i, i; print \"int main(void) { return f_00000(1); }\" }' > ${many_lines_c}"
  VERBATIM)
vxr_add_ppc_fixture(NAME usl_many_lines BITS 32 SOURCES ${many_lines_c})
list(APPEND usl_fixtures usl_many_lines)

# Beside each: readelf's decoded rows, symbols and sections, addr2line's
# answer for every row address, and objdump's code labels (a 64-bit
# function's code address; its symbol names the descriptor).
set(usl_fixture_targets)
foreach(f IN LISTS usl_fixtures)
  vxr_fixture_path(path ${f})
  add_custom_command(OUTPUT ${path}.decodedline ${path}.addr2line ${path}.symbols ${path}.sections ${path}.labels
    COMMAND sh -c "'${VXR_PPC_READELF}' -W --debug-dump=decodedline \"$1\" > \"$1.decodedline\" && awk 'NF >= 3 && $2 ~ /^[0-9]+$/ && $3 ~ /^0x/ { print $3 }' \"$1.decodedline\" > \"$1.addresses\" && '${VXR_PPC_ADDR2LINE}' -a -e \"$1\" < \"$1.addresses\" | paste - - > \"$1.addr2line\" && '${VXR_PPC_READELF}' -s -W \"$1\" > \"$1.symbols\" && '${VXR_PPC_READELF}' -S -W \"$1\" > \"$1.sections\" && '${VXR_PPC_OBJDUMP}' -d \"$1\" | grep -E '^[0-9a-f]+ <' > \"$1.labels\"" sh ${path}
    DEPENDS fixture_${f} ${path} VERBATIM)
  add_custom_target(oracle_${f} DEPENDS ${path}.decodedline ${path}.addr2line ${path}.symbols ${path}.sections
    ${path}.labels)
  list(APPEND usl_fixture_targets fixture_${f} oracle_${f})
endforeach()

# The tests bind vxrsymbols.so (and the processor plug-in it binds) from
# the bin folder they run in.
set(usl_bin ${CMAKE_CURRENT_BINARY_DIR}/language_install/bin)
foreach(t language_lcc_compiled_unit_test language_usl_module_test language_usl_process_test
    session_epi_module_code_info_test)
  if(NOT TARGET ${t})
    continue()
  endif()
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${usl_bin})
  add_dependencies(${t} vxrsymbols ${usl_fixture_targets})
  add_custom_command(TARGET ${t} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vxrsymbols> ${usl_bin}/vxrsymbols.so VERBATIM)
  if(TARGET vxrppc)
    add_dependencies(${t} vxrppc)
    add_custom_command(TARGET ${t} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vxrppc> ${usl_bin}/vxrppc.so VERBATIM)
  endif()
endforeach()

# The launcher in the test machine: usl_launch_probe starts 32- and 64-bit
# programs through the starter, a wrapper whose child execs a listed
# program, and attaches to a running one.
if(CMAKE_CROSSCOMPILING AND TARGET linux_process_under_test AND TARGET vxrppc)
  set(usl_guest_files)
  foreach(bits 32 64)
    vxr_add_ppc_fixture(NAME usl_target${bits} BITS ${bits} NODEBUG SOURCES ${usl_dir}/usl_target.c FLAGS -static)
    vxr_add_ppc_fixture(NAME usl_wrapper${bits} BITS ${bits} NODEBUG SOURCES ${usl_dir}/usl_wrapper.c FLAGS -static)
    vxr_fixture_path(target_path usl_target${bits})
    vxr_fixture_path(wrapper_path usl_wrapper${bits})
    list(APPEND usl_guest_files ${target_path} ${wrapper_path})
  endforeach()
  add_executable(usl_launch_probe ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_launch_probe.cpp
    ${usl_pending_expression})
  target_link_libraries(usl_launch_probe PRIVATE engine_core linux_process_under_test)
  # The plug-ins bind to the program's trace, settings and string pools.
  set_target_properties(usl_launch_probe PROPERTIES ENABLE_EXPORTS ON)
  add_executable(usl_launch_guest_test ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_launch_guest.cpp)
  target_include_directories(usl_launch_guest_test PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(usl_launch_guest_test PRIVATE GTest::gtest_main)
  add_dependencies(usl_launch_guest_test usl_launch_probe fixture_usl_target32 fixture_usl_target64
    fixture_usl_wrapper32 fixture_usl_wrapper64 vxrppc vxrsymbols vxrstarter)
  vxr_add_guest_test(NAME usl_launch_guest_test TIMEOUT 300
    TARGETS usl_launch_guest_test usl_launch_probe vxrppc vxrsymbols FILES ${usl_guest_files}
    COMMAND @bin@/usl_launch_guest_test)
endif()
