# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the views' tests run over the debuggee model's toy platform.
foreach(t views_dplx_source_view_test views_dplx_disassembly_test)
  if(TARGET ${t} AND TARGET debuggee_toy)
    target_link_libraries(${t} PRIVATE debuggee_toy)
  endif()
endforeach()
