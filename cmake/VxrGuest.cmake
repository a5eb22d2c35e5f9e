# Tests that run inside the PowerPC Linux test machine (target build only).
#
# vxr_add_guest_test(NAME n COMMAND word... [TIMEOUT s] [TARGETS t...] [FILES f...])
# TARGETS are copied to @bin@ (/opt/vxr-tests/bin) and FILES to @data@
# (/opt/vxr-tests/data) in the guest, a directory with its whole tree; the
# words of COMMAND may use both. The installed product is at /opt/vxr in the
# guest. All guest tests run in one boot: ctest shows the boot as guest.batch
# and each test as guest.<n>.

set(VXR_GUEST_ROOT /opt/vxr-tests)
set(VXR_GUEST_TIMEOUT 2400 CACHE STRING "Seconds each test machine may run its share of the batch (each test has its own limit too)")

function(vxr_add_guest_test)
  cmake_parse_arguments(G "" "NAME;TIMEOUT" "COMMAND;TARGETS;FILES" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 300)
  endif()
  set(words)
  foreach(w IN LISTS G_COMMAND)
    string(REPLACE "@bin@" "${VXR_GUEST_ROOT}/bin" w "${w}")
    string(REPLACE "@data@" "${VXR_GUEST_ROOT}/data" w "${w}")
    list(APPEND words "${w}")
  endforeach()
  list(JOIN words "\t" line)
  set_property(GLOBAL APPEND PROPERTY VXR_GUEST_TESTS ${G_NAME})
  set_property(GLOBAL APPEND_STRING PROPERTY VXR_GUEST_MANIFEST "${G_NAME}\t${G_TIMEOUT}\t${line}\n")
  foreach(t IN LISTS G_TARGETS)
    set_property(GLOBAL APPEND_STRING PROPERTY VXR_GUEST_FILES "$<TARGET_FILE:${t}>\tbin\n")
  endforeach()
  foreach(f IN LISTS G_FILES)
    set_property(GLOBAL APPEND_STRING PROPERTY VXR_GUEST_FILES "${f}\tdata\n")
  endforeach()
endfunction()

function(vxr_finish_guest_tests)
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY VXR_GUEST_TESTS)
  if(NOT tests)
    return()
  endif()
  get_property(manifest GLOBAL PROPERTY VXR_GUEST_MANIFEST)
  get_property(files GLOBAL PROPERTY VXR_GUEST_FILES)
  set(dir ${CMAKE_BINARY_DIR}/guest)
  file(GENERATE OUTPUT ${dir}/tests.tsv CONTENT "${manifest}")
  file(GENERATE OUTPUT ${dir}/files.tsv CONTENT "${files}")
  file(GENERATE OUTPUT ${dir}/init.path CONTENT "$<TARGET_FILE:vxr_guest_init>\n")

  set(tools ${CMAKE_SOURCE_DIR}/tools/ppcvm)
  add_test(NAME guest.batch
    COMMAND bash ${tools}/run-batch.sh ${CMAKE_BINARY_DIR} ${VXR_GUEST_TIMEOUT})
  math(EXPR batch_timeout "${VXR_GUEST_TIMEOUT} + 900")
  # The batch is the longest test of the build: a high cost makes ctest
  # start it first, beside the unit tests, rather than after them.
  set_tests_properties(guest.batch PROPERTIES LABELS "guest" FIXTURES_SETUP vxr_guest
    TIMEOUT ${batch_timeout} RUN_SERIAL FALSE COST 1000000)
  foreach(t IN LISTS tests)
    add_test(NAME guest.${t} COMMAND bash ${tools}/guest-result.sh ${dir}/results ${t})
    set_tests_properties(guest.${t} PROPERTIES LABELS "guest" FIXTURES_REQUIRED vxr_guest)
    vxr_test_timeout(guest.${t})
  endforeach()
endfunction()
