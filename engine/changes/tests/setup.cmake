# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the expression packet test runs its trees in a toy thread.
if(TARGET changes_dplx_expression_packet_test AND TARGET debuggee_toy)
  target_link_libraries(changes_dplx_expression_packet_test PRIVATE debuggee_toy)
endif()
