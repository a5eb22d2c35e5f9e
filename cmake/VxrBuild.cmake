# Common build settings and the helpers every component uses to declare its
# libraries, programs, plug-ins, unit tests, benchmarks and fuzz targets.

include(GNUInstallDirs)

if(CMAKE_CROSSCOMPILING)
  set(VXR_BUILD_KIND target)
else()
  set(VXR_BUILD_KIND host)
endif()

set(VXR_SANITIZE "" CACHE STRING "Sanitizers for the host build: empty, address (ASan+UBSan) or thread")
option(VXR_FUZZ "Build the libFuzzer targets (clang host build)" OFF)

if(VXR_SANITIZE AND CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "sanitizers are for the host build only")
endif()
if(VXR_FUZZ AND CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "fuzzing is for the host build only")
endif()

# Warnings on; those that point at real faults are errors.
add_compile_options(
  -Wall -Wextra
  -Werror=return-type
  -Werror=format -Werror=format-security
  $<$<COMPILE_LANGUAGE:CXX>:-Werror=delete-non-virtual-dtor>
  -Werror=address
  -Werror=sequence-point
  -Werror=int-to-pointer-cast
  -Werror=implicit-fallthrough
  $<$<COMPILE_LANGUAGE:C>:-Werror=implicit-function-declaration>
)

# Debug sections compressed: the test programs each link much of the engine,
# and uncompressed they fill several gigabytes. Fixtures keep their own flags.
add_compile_options(-gz)
add_link_options(-gz)

if(VXR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VXR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VXR_SANITIZE)
  message(FATAL_ERROR "VXR_SANITIZE must be empty, address or thread")
endif()

if(VXR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VXR_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every test has a time limit, so that a hang fails in bounded time with the
# test's name. A test without its own TIMEOUT gets the default of the first of
# these labels it carries (guest: a result of the guest batch, which has its
# own longer limit; target: a unit test under qemu-ppc). The limits leave room
# for the slowest tests (the disassembler oracle) on a loaded machine.
set(VXR_TEST_TIMEOUT_guest 120)
set(VXR_TEST_TIMEOUT_target 1200)
set(VXR_TEST_TIMEOUT_bench 300)
set(VXR_TEST_TIMEOUT_host 900)
set(VXR_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs under ctest")

# vxr_test_timeout(name...): gives each test its label's default time limit
# unless it has one; a test with neither fails the configuration. Call it in
# the directory that added the test, after its LABELS are set.
function(vxr_test_timeout)
  foreach(name IN LISTS ARGN)
    get_test_property(${name} TIMEOUT timeout)
    if(timeout)
      continue()
    endif()
    get_test_property(${name} LABELS labels)
    foreach(label IN ITEMS guest target bench host)
      if(label IN_LIST labels)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${VXR_TEST_TIMEOUT_${label}})
        break()
      endif()
    endforeach()
    get_test_property(${name} TIMEOUT timeout)
    if(NOT timeout)
      message(FATAL_ERROR "test ${name} has no time limit: give it a TIMEOUT or one of the labels guest, target, bench, host")
    endif()
  endforeach()
endfunction()

# vxr_check_test_timeouts(): a test that fails when any test of the tree has
# no time limit (call it once, at the end of the top-level list file).
function(vxr_check_test_timeouts)
  add_test(NAME ctest.time_limits
    COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_test_timeouts.cmake)
  # Generous: on a loaded machine ctest itself may take long to list the tree.
  set_tests_properties(ctest.time_limits PROPERTIES LABELS "${VXR_BUILD_KIND}" TIMEOUT 300)
  # The check itself: a saved listing with tests lacking a limit must fail,
  # naming each of them.
  add_test(NAME ctest.time_limits_found
    COMMAND ${CMAKE_COMMAND} -DJSON_FILE=${CMAKE_SOURCE_DIR}/cmake/tests/listing_without_limits.json
            -P ${CMAKE_SOURCE_DIR}/cmake/check_test_timeouts.cmake)
  set_tests_properties(ctest.time_limits_found PROPERTIES LABELS "${VXR_BUILD_KIND}" TIMEOUT 60
    PASS_REGULAR_EXPRESSION "without a time limit:.*unlimited.*zero_limit.*no_properties"
    FAIL_REGULAR_EXPRESSION " limited|last_limited")
endfunction()

# GoogleTest comes from Debian's googletest sources, built here for either build.
macro(vxr_setup_gtest)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
endmacro()

# vxr_add_gtest(NAME n SOURCES ... [LIBRARIES ...] [LABELS ...] [DEPENDS target...]
#               [GUEST] [GUEST_ONLY] [GUEST_TIMEOUT s] [GUEST_FILES file...])
# A GoogleTest program run by ctest in the host build and, under qemu-ppc, in
# the target build. GUEST also runs it inside the PowerPC test machine;
# GUEST_ONLY runs it there alone (target build only). DEPENDS names fixture
# targets it reads; the program sees VXR_FIXTURE_DIR and VXR_SOURCE_DIR as
# string macros (build-machine paths, valid on the host and under qemu-ppc).
# A directory that sets VXR_THREADLESS_TESTS (its code and tests start no
# thread) has no unit tests in the ThreadSanitizer build.
function(vxr_add_gtest)
  cmake_parse_arguments(T "GUEST;GUEST_ONLY" "NAME;GUEST_TIMEOUT" "SOURCES;LIBRARIES;LABELS;DEPENDS;GUEST_FILES" ${ARGN})
  if(VXR_FUZZ OR (T_GUEST_ONLY AND NOT CMAKE_CROSSCOMPILING))
    return()
  endif()
  if(VXR_THREADLESS_TESTS AND VXR_SANITIZE STREQUAL "thread")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    VXR_FIXTURE_DIR="${VXR_FIXTURE_DIR}" VXR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  if(NOT T_GUEST_ONLY)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${VXR_BUILD_KIND};${T_LABELS}"
      ENVIRONMENT "VXR_TEST_BUILD=${VXR_BUILD_KIND}")
    vxr_test_timeout(${T_NAME})
  endif()
  if(T_GUEST OR T_GUEST_ONLY)
    if(NOT T_GUEST_TIMEOUT)
      set(T_GUEST_TIMEOUT 300)
    endif()
    vxr_add_guest_test(NAME ${T_NAME} TIMEOUT ${T_GUEST_TIMEOUT}
      TARGETS ${T_NAME} FILES ${T_GUEST_FILES}
      COMMAND @bin@/${T_NAME})
  endif()
endfunction()

# vxr_add_benchmark(NAME n SOURCES ... [LIBRARIES ...])
# A Google Benchmark program of the host build (not the ThreadSanitizer
# one). ctest runs it once, briefly,
# so that it keeps building and running; benchmarks/run.sh times it for real.
function(vxr_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  if(CMAKE_CROSSCOMPILING OR VXR_FUZZ OR VXR_SANITIZE STREQUAL "thread")
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: ${B_NAME} not built")
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBRARIES} benchmark::benchmark)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  add_test(NAME bench.${B_NAME} COMMAND ${B_NAME} --benchmark_min_time=0.001)
  set_tests_properties(bench.${B_NAME} PROPERTIES LABELS "${VXR_BUILD_KIND};bench")
  vxr_test_timeout(bench.${B_NAME})
endfunction()

# vxr_add_fuzzer(NAME n SOURCES ... [LIBRARIES ...] CORPUS dir)
# A libFuzzer target, built only in the fuzzing configuration. ctest runs it for
# VXR_FUZZ_SECONDS on its kept corpus, with a time limit 300 s above that;
# tools/fuzz/run-all.sh configures it long.
function(vxr_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT VXR_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBRARIES})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY VXR_FUZZERS "${F_NAME}=${F_CORPUS}")
  add_test(NAME fuzz.${F_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/fuzz/run-fuzzer.sh $<TARGET_FILE:${F_NAME}> ${F_CORPUS}
            ${CMAKE_BINARY_DIR}/fuzz/new-${F_NAME})
  math(EXPR fuzz_timeout "${VXR_FUZZ_SECONDS} + 300")
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "host;fuzz" TIMEOUT ${fuzz_timeout}
    ENVIRONMENT "VXR_FUZZ_SECONDS=${VXR_FUZZ_SECONDS}")
endfunction()

# vxr_add_program(NAME n SOURCES ... [LIBRARIES ...]): a deliverable program, installed in bin.
function(vxr_add_program)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBRARIES})
  install(TARGETS ${P_NAME} RUNTIME DESTINATION bin)
endfunction()

# vxr_plugins_beside(TARGET t DIR d PLUGINS p...): copies of the plug-ins
# (targets that exist) as d/<p>.so, made again whenever a plug-in is rebuilt,
# not only when t is relinked; t is built after them. Targets sharing a
# directory share its copies.
function(vxr_plugins_beside)
  cmake_parse_arguments(P "" "TARGET;DIR" "PLUGINS" ${ARGN})
  foreach(p IN LISTS P_PLUGINS)
    if(NOT TARGET ${p})
      continue()
    endif()
    string(MD5 key "${P_DIR}/${p}")
    set(copy plugin_copy_${key})
    if(NOT TARGET ${copy})
      add_custom_command(OUTPUT ${P_DIR}/${p}.so
        COMMAND ${CMAKE_COMMAND} -E make_directory ${P_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${p}> ${P_DIR}/${p}.so
        DEPENDS ${p} VERBATIM)
      add_custom_target(${copy} DEPENDS ${P_DIR}/${p}.so)
    endif()
    add_dependencies(${P_TARGET} ${copy})
  endforeach()
endfunction()

# vxr_add_plugin(NAME n SOURCES ... [LIBRARIES ...]): a plug-in module <n>.so, installed in bin.
function(vxr_add_plugin)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${P_NAME} MODULE ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBRARIES})
  set_target_properties(${P_NAME} PROPERTIES PREFIX "" SUFFIX ".so")
  install(TARGETS ${P_NAME} LIBRARY DESTINATION bin)
endfunction()
