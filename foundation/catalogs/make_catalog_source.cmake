# Turns message tables into one gencat source.
#   cmake -DOUTPUT=<file.msg> -DTABLES=<a.def;b.def...> -P make_catalog_source.cmake
# A table holds lines VXR_MSG_SET(set), VXR_MSG(number, "text"), "//" comment
# lines and empty lines. The text is a C string literal using no escapes but
# \n, \" and \\, which gencat (with $quote ") reads exactly as the compiler
# does, so the catalog and the compiled-in table hold the same bytes.
# Numbers must ascend within a set.

if(NOT OUTPUT OR NOT TABLES)
  message(FATAL_ERROR "make_catalog_source: OUTPUT and TABLES are needed")
endif()

set(text_re "\"([^\"\\\\\n]|\\\\[n\"\\\\])*\"")
set(msg_re "\nVXR_MSG\\(([0-9]+), (${text_re})\\)")
set(set_re "\nVXR_MSG_SET\\(([0-9]+)\\)")

set(result "$ Generated from the message tables; do not edit.\n$quote \"\n")
foreach(table IN LISTS TABLES)
  file(READ "${table}" content)
  # Every line begins with a line feed from here on, so that the patterns
  # below match at line starts only.
  set(content "\n${content}\n")
  string(REPLACE "\r" "" content "${content}")

  # What is left once all valid lines are gone must be empty.
  string(REGEX REPLACE "${msg_re}" "" rest "${content}")
  string(REGEX REPLACE "${set_re}" "" rest "${rest}")
  string(REGEX REPLACE "\n//[^\n]*" "" rest "${rest}")
  string(REGEX REPLACE "[ \t]+\n" "\n" rest "${rest}")
  string(REGEX REPLACE "\n+" "" rest "${rest}")
  if(NOT rest STREQUAL "")
    string(SUBSTRING "${rest}" 0 60 head)
    message(FATAL_ERROR "${table}: malformed line near: ${head}")
  endif()

  # Numbers ascend within each set; a message needs a set before it.
  string(REGEX MATCHALL "\nVXR_MSG(_SET\\([0-9]+\\)|\\([0-9]+,)" keys "${content}")
  set(current_set "")
  set(last 0)
  foreach(key IN LISTS keys)
    string(REGEX MATCH "[0-9]+" n "${key}")
    if(key MATCHES "_SET")
      set(current_set ${n})
      set(last 0)
    elseif(current_set STREQUAL "")
      message(FATAL_ERROR "${table}: message ${n} before any VXR_MSG_SET")
    elseif(NOT n GREATER last)
      message(FATAL_ERROR "${table}: message ${n} of set ${current_set} is out of order")
    else()
      set(last ${n})
    endif()
  endforeach()

  string(REGEX REPLACE "\n//[^\n]*" "" content "${content}")
  string(REGEX REPLACE "${set_re}" "\n$set \\1" content "${content}")
  string(REGEX REPLACE "${msg_re}" "\n\\1 \\2" content "${content}")
  string(REGEX REPLACE "\n\n+" "\n" content "${content}")
  string(REGEX REPLACE "^\n" "" content "${content}")
  string(APPEND result "${content}")
endforeach()

# Rewritten only when it changes, so the catalog is rebuilt only then.
file(WRITE "${OUTPUT}.tmp" "${result}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
