# Fails when a test of the build tree has no time limit (no TIMEOUT, or 0).
#   cmake -DCTEST=ctest -DBUILD_DIR=dir -P check_test_timeouts.cmake
#   cmake -DJSON_FILE=listing.json -P check_test_timeouts.cmake   (a saved listing)
# The listing is scanned once: string(JSON) re-parses the whole text on every
# call, which made a per-test walk quadratic in the number of tests.
if(DEFINED JSON_FILE)
  file(READ "${JSON_FILE}" json)
else()
  execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
    OUTPUT_VARIABLE json RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ctest --show-only failed (${rc})")
  endif()
endif()
# ctest writes the listing indented, one key a line, keys of an object sorted:
# a test's "name" (six spaces in) comes before its properties, and a string
# never holds a raw new line.
string(FIND "${json}" "\n  \"tests\" :" at)
if(at LESS 0)
  message(FATAL_ERROR "no test list in the ctest listing")
endif()
string(SUBSTRING "${json}" ${at} -1 tests)
string(REPLACE ";" "," tests "${tests}")
string(REGEX MATCHALL
  "\n      \"name\" : \"[^\n]*\"|\"name\" : \"TIMEOUT\",\n *\"value\" : [-+0-9.eE]+"
  items "${tests}")
set(missing)
set(count 0)
set(name)
set(timeout 0)
foreach(item IN LISTS items)
  if(item MATCHES "^\n      \"name\" : \"(.*)\"$")
    if(name AND NOT timeout GREATER 0)
      list(APPEND missing "${name}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(timeout 0)
    math(EXPR count "${count} + 1")
  elseif(item MATCHES "\"value\" : ([-+0-9.eE]+)$")
    set(timeout "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(name AND NOT timeout GREATER 0)
  list(APPEND missing "${name}")
endif()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "tests without a time limit:\n  ${text}")
endif()
message(STATUS "${count} tests, each with a time limit")
