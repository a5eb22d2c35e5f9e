# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the fixtures and oracle files the line, module and location
# tests read, the location fuzz target, and the plug-ins those tests bind
# from their own bin folder.
# Every language test that reaches the process or the launcher answers
# the operating system with the scripted one of the doubles.
find_program(VXR_PPC_READELF powerpc-linux-gnu-readelf REQUIRED)
set(usl_dir ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/fixtures)

# Location blocks: a C program and a C++ program (32 and 64 bits, static),
# each run under qemu at build time to print its members' offsets and its
# static objects' addresses; beside each, readelf's dump of the debug
# information (the blocks' bytes) and its symbols.
find_program(VXR_QEMU_PPC qemu-ppc REQUIRED)
find_program(VXR_QEMU_PPC64 qemu-ppc64 REQUIRED)
set(location_fixture_targets)
foreach(bits 32 64)
  if(bits STREQUAL "32")
    set(qemu ${VXR_QEMU_PPC})
  else()
    set(qemu ${VXR_QEMU_PPC64})
  endif()
  foreach(kind c cxx)
    set(f usl_locations_${kind}${bits})
    if(kind STREQUAL "c")
      vxr_add_ppc_fixture(NAME ${f} BITS ${bits} SOURCES ${usl_dir}/locations.c LINK -static)
    else()
      vxr_add_ppc_fixture(NAME ${f} BITS ${bits} CXX SOURCES ${usl_dir}/classes.cpp FLAGS -Wno-invalid-offsetof
        LINK -static)
    endif()
    vxr_fixture_path(path ${f})
    add_custom_command(OUTPUT ${path}.layout ${path}.info ${path}.objects
      COMMAND sh -c "'${qemu}' \"$1\" > \"$1.layout\" && '${VXR_PPC_READELF}' -W --debug-dump=info \"$1\" > \"$1.info\" && '${VXR_PPC_READELF}' -s -W \"$1\" > \"$1.objects\"" sh ${path}
      DEPENDS fixture_${f} ${path} VERBATIM)
    add_custom_target(oracle_${f} DEPENDS ${path}.layout ${path}.info ${path}.objects)
    list(APPEND location_fixture_targets fixture_${f} oracle_${f})
  endforeach()
endforeach()
# The symbol reader's DWARF fixtures (C 32 and 64 bits, C++ at -O0 and
# -O2), whose debug information dump the reader's tests make: their
# symbols beside them.
foreach(f dwarf_c32 dwarf_c64 dwarf_cxx32 dwarf_cxx32_o2)
  if(NOT TARGET readelf_${f})
    continue()
  endif()
  vxr_fixture_path(path ${f})
  add_custom_command(OUTPUT ${path}.objects
    COMMAND sh -c "'${VXR_PPC_READELF}' -s -W \"$1\" > \"$1.objects\"" sh ${path}
    DEPENDS fixture_${f} ${path} VERBATIM)
  add_custom_target(objects_${f} DEPENDS ${path}.objects)
  list(APPEND location_fixture_targets readelf_${f} objects_${f})
endforeach()
foreach(t language_dwarf_location_evaluator_test language_lcc_class_members_test language_lcc_scope_test)
  if(TARGET ${t})
    add_dependencies(${t} ${location_fixture_targets})
  endif()
endforeach()

# The location-expression fuzz target, seeded with every location block of
# those fixtures, each without and with a thread, after the flag byte and a
# base of 0x10000000.
set(location_corpus ${CMAKE_BINARY_DIR}/fuzz/corpus-dwarf_location_fuzzer)
vxr_add_fuzzer(NAME dwarf_location_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/fuzz/dwarf_location_fuzzer.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp
  LIBRARIES engine_core CORPUS ${location_corpus})
if(TARGET dwarf_location_fuzzer)
  set(location_seeds)
  foreach(bits 32 64)
    foreach(kind c cxx)
      set(f usl_locations_${kind}${bits})
      vxr_fixture_path(path ${f})
      if(bits STREQUAL "64")
        set(size_flag 1)
      else()
        set(size_flag 0)
      endif()
      add_custom_command(OUTPUT ${location_corpus}/seeds-${f}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${location_corpus}
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/fuzz/make_seeds.sh ${VXR_PPC_READELF} ${path}
                ${location_corpus} ${f} ${size_flag}
        COMMAND ${CMAKE_COMMAND} -E touch ${location_corpus}/seeds-${f}
        DEPENDS fixture_${f} ${path} ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/fuzz/make_seeds.sh VERBATIM)
      list(APPEND location_seeds ${location_corpus}/seeds-${f})
    endforeach()
  endforeach()
  add_custom_target(dwarf_location_fuzzer_corpus DEPENDS ${location_seeds})
  # In a bin folder, where the processor plug-in is found beside it.
  set_target_properties(dwarf_location_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin)
  add_dependencies(dwarf_location_fuzzer dwarf_location_fuzzer_corpus vxrppc)
  vxr_plugins_beside(TARGET dwarf_location_fuzzer DIR ${CMAKE_BINARY_DIR}/fuzz/bin PLUGINS vxrppc)
endif()

# The breakpoint and expression tests run over the debuggee model's toy
# platform, whose operating system it answers instead.
file(GLOB language_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/*_test.cpp)
foreach(src IN LISTS language_tests)
  get_filename_component(name ${src} NAME_WE)
  if(NOT TARGET language_${name})
    continue()
  endif()
  if(name STREQUAL "usl_breakpoint_test" OR name STREQUAL "lcc_expression_test" OR
     name STREQUAL "lcc_expression_creation_test")
    if(TARGET debuggee_toy)
      target_link_libraries(language_${name} PRIVATE debuggee_toy)
    endif()
  else()
    target_sources(language_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp)
  endif()
endforeach()

# The other engine tests reach the evaluator binding (the session answers
# the initialize request with the languages), and through its services the
# language services: they get the same test-only operating system as the
# language tests.
set(binding_tests request_fuzzer)
file(GLOB protocol_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/protocol/tests/*_test.cpp)
foreach(src IN LISTS protocol_tests)
  get_filename_component(name ${src} NAME_WE)
  list(APPEND binding_tests protocol_${name})
endforeach()
# The session's thread-stepping test, the view requests' test and the
# expression packet test run over the toy platform instead.
foreach(dir session changes requests)
  file(GLOB other_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests/*_test.cpp)
  foreach(src IN LISTS other_tests)
    get_filename_component(name ${src} NAME_WE)
    if(NOT "${dir}_${name}" STREQUAL "session_dplx_thread_stepping_test" AND
       NOT "${dir}_${name}" STREQUAL "requests_remote_view_requests_test" AND
       NOT "${dir}_${name}" STREQUAL "changes_dplx_expression_packet_test" AND
       NOT "${dir}_${name}" STREQUAL "requests_remote_storage_get_block_test" AND
       NOT "${dir}_${name}" STREQUAL "requests_remote_storage_request_test")
      list(APPEND binding_tests ${dir}_${name})
    endif()
  endforeach()
endforeach()
foreach(t IN LISTS binding_tests)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_test_system.cpp)
  endif()
endforeach()

# The evaluator binding and adapter tests bind a fake evaluator plug-in from
# their own bin folder: the version-2 module for C and C++ beside one test,
# the version-1 module beside the other. Never installed.
if(TARGET language_lcc_expression_evaluator_test)
  foreach(version 2 1)
    set(bin ${CMAKE_CURRENT_BINARY_DIR}/evaluator${version}_install/bin)
    set(test language_lcc_expression_evaluator_test)
    set(module vxrdecx1)
    if(version EQUAL 1)
      set(test language_lcc_expression_evaluator1_test)
      set(module vxrdxcx1)
    endif()
    add_library(fake_evaluator${version} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/plugins/fake_evaluator_plugin.cpp)
    target_include_directories(fake_evaluator${version} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(fake_evaluator${version} PRIVATE FAKE_VERSION=${version})
    set_target_properties(fake_evaluator${version} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${module}
      LIBRARY_OUTPUT_DIRECTORY ${bin})
    if(TARGET ${test})
      set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bin} ENABLE_EXPORTS ON)
      add_dependencies(${test} fake_evaluator${version})
    endif()
  endforeach()
endif()

# Expressions made through the interface bind the version-2 fake plug-in
# from the version-2 test's bin folder.
if(TARGET language_lcc_expression_creation_test AND TARGET fake_evaluator2)
  set_target_properties(language_lcc_expression_creation_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/evaluator2_install/bin ENABLE_EXPORTS ON)
  add_dependencies(language_lcc_expression_creation_test fake_evaluator2)
endif()

if(VXR_FUZZ OR NOT TARGET vxrsymbols)
  return()
endif()

find_program(VXR_PPC_ADDR2LINE powerpc-linux-gnu-addr2line REQUIRED)
find_program(VXR_PPC_OBJDUMP powerpc-linux-gnu-objdump REQUIRED)

# A C program of two units with debug information and one without (32 and
# 64 bits), and a C++ library whose inline function is expanded in two
# functions (32 and 64 bits).
set(usl_fixtures)
foreach(bits 32 64)
  vxr_add_ppc_fixture(NAME usl_nodebug${bits} BITS ${bits} OBJECT NODEBUG SOURCES ${usl_dir}/lines_nodebug.c)
  vxr_fixture_path(nodebug usl_nodebug${bits})
  vxr_add_ppc_fixture(NAME usl_lines${bits} BITS ${bits} SOURCES ${usl_dir}/lines_main.c ${usl_dir}/lines_util.c
    LINK ${nodebug} DEPENDS ${nodebug})
  vxr_add_ppc_fixture(NAME usl_lib${bits} BITS ${bits} CXX SHARED SOURCES ${usl_dir}/lines_lib.cpp)
  list(APPEND usl_fixtures usl_lines${bits} usl_lib${bits})
endforeach()

# The scope fixtures: a C program of two units (nested blocks, globals,
# statics, a structure that one unit only declares) and a C++ program with
# a namespace and nested classes, and the call-stack program (32 and 64
# bits); readelf's debug information entries beside them.
set(scope_fixtures)
foreach(bits 32 64)
  vxr_add_ppc_fixture(NAME scopes_c${bits} BITS ${bits} SOURCES ${usl_dir}/scopes_main.c ${usl_dir}/scopes_shape.c)
  vxr_add_ppc_fixture(NAME scopes_cpp${bits} BITS ${bits} CXX SOURCES ${usl_dir}/scopes_classes.cpp)
  vxr_add_ppc_fixture(NAME scopes_calls${bits} BITS ${bits} SOURCES ${usl_dir}/call_stack_target.c)
  list(APPEND scope_fixtures scopes_c${bits} scopes_cpp${bits} scopes_calls${bits})
endforeach()
list(APPEND usl_fixtures ${scope_fixtures})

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

foreach(f IN LISTS scope_fixtures)
  vxr_fixture_path(path ${f})
  add_custom_command(OUTPUT ${path}.info
    COMMAND sh -c "'${VXR_PPC_READELF}' -W --debug-dump=info \"$1\" > \"$1.info\"" sh ${path}
    DEPENDS fixture_${f} ${path} VERBATIM)
  add_custom_target(info_${f} DEPENDS ${path}.info)
  list(APPEND usl_fixture_targets info_${f})
endforeach()

# The tests bind vxrsymbols.so (and the processor plug-in it binds) from
# the bin folder they run in.
set(usl_bin ${CMAKE_CURRENT_BINARY_DIR}/language_install/bin)
foreach(t language_lcc_compiled_unit_test language_lcc_scope_test language_lcc_scope_tree_test language_usl_module_test
    language_usl_process_test session_epi_module_code_info_test language_dwarf_location_evaluator_test
    language_lcc_class_members_test language_usl_thread_steps_test language_lcci_call_stack_test
    language_lcc_scope_contents_test)
  if(NOT TARGET ${t})
    continue()
  endif()
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${usl_bin})
  add_dependencies(${t} vxrsymbols ${usl_fixture_targets})
  vxr_plugins_beside(TARGET ${t} DIR ${usl_bin} PLUGINS vxrsymbols)
  if(TARGET vxrppc)
    add_dependencies(${t} vxrppc)
    vxr_plugins_beside(TARGET ${t} DIR ${usl_bin} PLUGINS vxrppc)
  endif()
endforeach()

# The ways into expression creation read a fixture with the symbol reader
# and bind a version-2 fake evaluator module built into their own bin folder.
if(TARGET language_lcc_expression_places_test AND TARGET fake_evaluator2)
  set(places_bin ${CMAKE_CURRENT_BINARY_DIR}/expression_places_install/bin)
  add_library(fake_evaluator_places MODULE ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/plugins/fake_evaluator_plugin.cpp)
  target_include_directories(fake_evaluator_places PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(fake_evaluator_places PRIVATE FAKE_VERSION=2)
  set_target_properties(fake_evaluator_places PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME vxrdecx1
    LIBRARY_OUTPUT_DIRECTORY ${places_bin})
  set_target_properties(language_lcc_expression_places_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${places_bin})
  add_dependencies(language_lcc_expression_places_test fake_evaluator_places vxrsymbols ${usl_fixture_targets})
  vxr_plugins_beside(TARGET language_lcc_expression_places_test DIR ${places_bin} PLUGINS vxrsymbols)
  if(TARGET vxrppc)
    add_dependencies(language_lcc_expression_places_test vxrppc)
    vxr_plugins_beside(TARGET language_lcc_expression_places_test DIR ${places_bin} PLUGINS vxrppc)
  endif()
endif()

# The evaluator services test reads the scopes fixtures through the symbol
# reader and asks the processor plug-in for registers, both beside it.
if(TARGET language_lcci_expression_services_test)
  set_target_properties(language_lcci_expression_services_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${usl_bin})
  add_dependencies(language_lcci_expression_services_test vxrsymbols ${usl_fixture_targets})
  # Parameters with location lists: the -O2 user programs of the reader's tests.
  add_dependencies(language_lcci_expression_services_test fixture_dwarf_user_c32_O2_strict
    fixture_dwarf_user_c64_O2_strict)
  vxr_plugins_beside(TARGET language_lcci_expression_services_test DIR ${usl_bin} PLUGINS vxrsymbols)
  if(TARGET vxrppc)
    add_dependencies(language_lcci_expression_services_test vxrppc)
    vxr_plugins_beside(TARGET language_lcci_expression_services_test DIR ${usl_bin} PLUGINS vxrppc)
  endif()
endif()

# The version-2 binding test also evaluates through the engine's services
# over the scopes fixture: the symbol reader and the processor plug-in
# beside it.
if(TARGET language_lcc_expression_evaluator_test)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/evaluator2_install/bin)
  add_dependencies(language_lcc_expression_evaluator_test vxrsymbols ${usl_fixture_targets})
  vxr_plugins_beside(TARGET language_lcc_expression_evaluator_test DIR ${bin} PLUGINS vxrsymbols)
  if(TARGET vxrppc)
    add_dependencies(language_lcc_expression_evaluator_test vxrppc)
    vxr_plugins_beside(TARGET language_lcc_expression_evaluator_test DIR ${bin} PLUGINS vxrppc)
  endif()
  # The program exports its symbols to the fake plug-in, so the processor
  # plug-in's own copy of the foundation meets the program's.
  set_property(TEST language_lcc_expression_evaluator_test APPEND PROPERTY ENVIRONMENT
    "ASAN_OPTIONS=detect_odr_violation=0")
endif()
# The real evaluator's binding test (set up with the evaluator) loads the
# processor plug-in beside the program as well.
if(TEST language_lcc_real_evaluator_test)
  set_property(TEST language_lcc_real_evaluator_test APPEND PROPERTY ENVIRONMENT
    "ASAN_OPTIONS=detect_odr_violation=0")
endif()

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
  add_executable(usl_launch_probe ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_launch_probe.cpp)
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

# Steps by source line in the test machine: the probe starts a 32- and a
# 64-bit debuggee through the launcher and the starter and prints its stops;
# the test holds them against addr2line and the marks of the source.
foreach(bits 32 64)
  vxr_add_ppc_fixture(NAME usl_step${bits} BITS ${bits} SOURCES ${usl_dir}/step_target.c)
endforeach()
if(CMAKE_CROSSCOMPILING AND TARGET linux_process_under_test AND TARGET vxrppc)
  vxr_fixture_path(step32 usl_step32)
  vxr_fixture_path(step64 usl_step64)
  set(step_header ${CMAKE_CURRENT_BINARY_DIR}/usl_step_lines.h)
  add_custom_command(OUTPUT ${step_header}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/step_lines.sh ${VXR_PPC_OBJDUMP} ${VXR_PPC_ADDR2LINE}
            ${usl_dir}/step_target.c ${step32} ${step64} ${step_header}
    DEPENDS ${step32} ${step64} ${usl_dir}/step_target.c ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/step_lines.sh
    COMMENT "Lines of the line-step debuggees" VERBATIM)
  add_executable(usl_step_probe ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_step_probe.cpp)
  target_link_libraries(usl_step_probe PRIVATE engine_core linux_process_under_test)
  # The plug-ins bind to the program's trace, settings and string pools.
  set_target_properties(usl_step_probe PROPERTIES ENABLE_EXPORTS ON)
  add_executable(usl_step_guest_test ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_step_guest.cpp
    ${step_header})
  target_include_directories(usl_step_guest_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  target_link_libraries(usl_step_guest_test PRIVATE GTest::gtest_main)
  add_dependencies(usl_step_guest_test usl_step_probe fixture_usl_step32 fixture_usl_step64 vxrppc vxrsymbols
                   vxrstarter)
  vxr_add_guest_test(NAME usl_step_guest_test TIMEOUT 300
    TARGETS usl_step_guest_test usl_step_probe vxrppc vxrsymbols FILES ${step32} ${step64}
    COMMAND @bin@/usl_step_guest_test)
endif()

# The call-stack cache in the test machine: usl_call_stack_probe stops a
# 32- and a 64-bit program three calls deep; beside it the call sites and
# the stop label as objdump and nm show them, and readelf's frame-base
# offsets of the programs' locals.
if(CMAKE_CROSSCOMPILING AND TARGET linux_process_under_test AND TARGET vxrppc)
  find_program(VXR_PPC32_NM powerpc-linux-gnu-nm REQUIRED)
  find_program(VXR_PPC64_NM powerpc64-linux-gnu-nm REQUIRED)
  find_program(VXR_PPC32_OBJDUMP powerpc-linux-gnu-objdump REQUIRED)
  find_program(VXR_PPC64_OBJDUMP powerpc64-linux-gnu-objdump REQUIRED)
  foreach(bits 32 64)
    vxr_add_ppc_fixture(NAME call_stack_target${bits} BITS ${bits} SOURCES ${usl_dir}/call_stack_target.c
      FLAGS -static)
    vxr_fixture_path(call_stack${bits} call_stack_target${bits})
  endforeach()
  set(call_stack_dir ${CMAKE_CURRENT_BINARY_DIR}/call_stack_guest)
  add_custom_command(OUTPUT ${call_stack_dir}/stack_addresses.h ${call_stack_dir}/call_stack_addresses.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${call_stack_dir}
    COMMAND bash ${CMAKE_SOURCE_DIR}/engine/linux/tests/stack_addresses.sh ${VXR_PPC32_NM} ${VXR_PPC64_NM}
            ${VXR_PPC32_OBJDUMP} ${VXR_PPC64_OBJDUMP} ${call_stack32} ${call_stack64}
            ${call_stack_dir}/stack_addresses.h
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/fbreg_offsets.sh ${VXR_PPC_READELF}
            ${call_stack32} ${call_stack64} ${call_stack_dir}/call_stack_addresses.h
    DEPENDS ${call_stack32} ${call_stack64} ${CMAKE_SOURCE_DIR}/engine/linux/tests/stack_addresses.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/fbreg_offsets.sh
    COMMENT "Call sites and frame-base offsets of the call-stack targets" VERBATIM)
  add_executable(usl_call_stack_probe ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_call_stack_probe.cpp)
  target_link_libraries(usl_call_stack_probe PRIVATE engine_core linux_process_under_test)
  set_target_properties(usl_call_stack_probe PROPERTIES ENABLE_EXPORTS ON)
  add_executable(usl_call_stack_guest_test ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_call_stack_guest.cpp
    ${call_stack_dir}/stack_addresses.h ${call_stack_dir}/call_stack_addresses.h)
  target_include_directories(usl_call_stack_guest_test PRIVATE ${call_stack_dir} ${CMAKE_SOURCE_DIR})
  target_link_libraries(usl_call_stack_guest_test PRIVATE GTest::gtest_main)
  add_dependencies(usl_call_stack_guest_test usl_call_stack_probe fixture_call_stack_target32
    fixture_call_stack_target64 vxrppc vxrsymbols vxrstarter)
  vxr_add_guest_test(NAME usl_call_stack_guest_test TIMEOUT 300
    TARGETS usl_call_stack_guest_test usl_call_stack_probe vxrppc vxrsymbols FILES ${call_stack32} ${call_stack64}
    COMMAND @bin@/usl_call_stack_guest_test)
endif()

# Breakpoints of the language services in the test machine:
# usl_breakpoint_probe runs a 32- and a 64-bit program that opens a library,
# closes it, opens another one in between and the first one again; beside
# it readelf's DW_AT_low_pc of the library's function and of the program's.
if(CMAKE_CROSSCOMPILING AND TARGET linux_process_under_test AND TARGET vxrppc)
  set(dl_breakpoint_files)
  set(dl_breakpoint_fixtures)
  set(dl_breakpoint_lows)
  foreach(bits 32 64)
    vxr_add_ppc_fixture(NAME usl_dl_target${bits} BITS ${bits} SOURCES ${usl_dir}/dl_breakpoint_target.c)
    vxr_add_ppc_fixture(NAME usl_dl_work${bits} BITS ${bits} SHARED SOURCES ${usl_dir}/dl_work.c
      OUTPUT_NAME libdl_work${bits}.so)
    vxr_add_ppc_fixture(NAME usl_dl_other${bits} BITS ${bits} SHARED SOURCES ${usl_dir}/dl_other.c
      OUTPUT_NAME libdl_other${bits}.so)
    vxr_fixture_path(dl_program${bits} usl_dl_target${bits})
    vxr_fixture_path(dl_work${bits} usl_dl_work${bits})
    vxr_fixture_path(dl_other${bits} usl_dl_other${bits})
    list(APPEND dl_breakpoint_files ${dl_program${bits}} ${dl_work${bits}} ${dl_other${bits}})
    list(APPEND dl_breakpoint_fixtures fixture_usl_dl_target${bits} fixture_usl_dl_work${bits}
      fixture_usl_dl_other${bits})
    list(APPEND dl_breakpoint_lows DL_WORK_LOW_PC${bits}=${dl_work${bits}}:dl_work
      DL_PHASE_LOW_PC${bits}=${dl_program${bits}}:dl_phase)
  endforeach()
  set(dl_breakpoint_header ${CMAKE_CURRENT_BINARY_DIR}/usl_dl_low_pcs.h)
  add_custom_command(OUTPUT ${dl_breakpoint_header}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/dl_low_pcs.sh ${VXR_PPC_READELF} ${dl_breakpoint_header}
            ${dl_breakpoint_lows}
    DEPENDS ${dl_breakpoint_files} ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/dl_low_pcs.sh
    COMMENT "Function starts of the breakpoint debuggees" VERBATIM)
  add_executable(usl_breakpoint_probe ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_breakpoint_probe.cpp)
  target_link_libraries(usl_breakpoint_probe PRIVATE engine_core linux_process_under_test)
  # The plug-ins bind to the program's trace, settings and string pools.
  set_target_properties(usl_breakpoint_probe PROPERTIES ENABLE_EXPORTS ON)
  add_executable(usl_breakpoint_guest_test ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_breakpoint_guest.cpp
    ${dl_breakpoint_header})
  target_include_directories(usl_breakpoint_guest_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  target_link_libraries(usl_breakpoint_guest_test PRIVATE GTest::gtest_main)
  add_dependencies(usl_breakpoint_guest_test usl_breakpoint_probe ${dl_breakpoint_fixtures} vxrppc vxrsymbols
                   vxrstarter)
  vxr_add_guest_test(NAME usl_breakpoint_guest_test TIMEOUT 300
    TARGETS usl_breakpoint_guest_test usl_breakpoint_probe vxrppc vxrsymbols FILES ${dl_breakpoint_files}
    COMMAND @bin@/usl_breakpoint_guest_test)
endif()

# The evaluator's service table in the test machine: usl_services_probe
# stops a 32- and a 64-bit program three calls deep and calls the table as
# a plug-in would; beside it the call sites and the stop label (objdump,
# nm) and readelf's location blocks and symbol value.
if(CMAKE_CROSSCOMPILING AND TARGET linux_process_under_test AND TARGET vxrppc)
  find_program(VXR_PPC32_NM powerpc-linux-gnu-nm REQUIRED)
  find_program(VXR_PPC64_NM powerpc64-linux-gnu-nm REQUIRED)
  find_program(VXR_PPC32_OBJDUMP powerpc-linux-gnu-objdump REQUIRED)
  find_program(VXR_PPC64_OBJDUMP powerpc64-linux-gnu-objdump REQUIRED)
  foreach(bits 32 64)
    vxr_add_ppc_fixture(NAME services_target${bits} BITS ${bits} SOURCES ${usl_dir}/services_target.c FLAGS -static)
    vxr_fixture_path(services${bits} services_target${bits})
  endforeach()
  set(services_dir ${CMAKE_CURRENT_BINARY_DIR}/services_guest)
  add_custom_command(OUTPUT ${services_dir}/services_stack.h ${services_dir}/services_blocks.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${services_dir}
    COMMAND bash ${CMAKE_SOURCE_DIR}/engine/linux/tests/stack_addresses.sh ${VXR_PPC32_NM} ${VXR_PPC64_NM}
            ${VXR_PPC32_OBJDUMP} ${VXR_PPC64_OBJDUMP} ${services32} ${services64} ${services_dir}/services_stack.h
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/services_blocks.sh ${VXR_PPC_READELF}
            ${services32} ${services64} ${services_dir}/services_blocks.h
    DEPENDS ${services32} ${services64} ${CMAKE_SOURCE_DIR}/engine/linux/tests/stack_addresses.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/services_blocks.sh
    COMMENT "Call sites and location blocks of the services targets" VERBATIM)
  add_executable(usl_services_probe ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_services_probe.cpp)
  target_link_libraries(usl_services_probe PRIVATE engine_core linux_process_under_test)
  set_target_properties(usl_services_probe PROPERTIES ENABLE_EXPORTS ON)
  add_executable(usl_services_guest_test ${CMAKE_CURRENT_SOURCE_DIR}/language/tests/usl_services_guest.cpp
    ${services_dir}/services_stack.h ${services_dir}/services_blocks.h)
  target_include_directories(usl_services_guest_test PRIVATE ${services_dir} ${CMAKE_SOURCE_DIR})
  target_link_libraries(usl_services_guest_test PRIVATE GTest::gtest_main)
  add_dependencies(usl_services_guest_test usl_services_probe fixture_services_target32 fixture_services_target64
    vxrppc vxrsymbols vxrstarter)
  vxr_add_guest_test(NAME usl_services_guest_test TIMEOUT 300
    TARGETS usl_services_guest_test usl_services_probe vxrppc vxrsymbols FILES ${services32} ${services64}
    COMMAND @bin@/usl_services_guest_test)
endif()
