# Included by engine/CMakeLists.txt after the engine core's tests are
# declared: the views' tests run over the debuggee model's toy platform.
foreach(t views_dplx_source_view_test views_dplx_disassembly_test)
  if(TARGET ${t} AND TARGET debuggee_toy)
    target_link_libraries(${t} PRIVATE debuggee_toy)
  endif()
endforeach()

# The disassembly and source views over the real symbol reader: a program
# of two units at 32 and 64 bits, objdump's instructions and readelf's
# decoded lines beside it.
if(TARGET views_dplx_disassembly_test AND TARGET vxrsymbols AND TARGET ppc_core)
  set(views_deps)
  foreach(bits 32 64)
    vxr_add_ppc_fixture(NAME views_target${bits} BITS ${bits}
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/views/tests/fixtures/views_target.c
              ${CMAKE_CURRENT_SOURCE_DIR}/views/tests/fixtures/views_other.c)
    vxr_fixture_path(path views_target${bits})
    add_custom_command(OUTPUT ${path}.objdump ${path}.lines
      COMMAND sh -c "'${VXR_PPC_OBJDUMP}' -d -z \"$1\" > \"$1.objdump\" && '${VXR_PPC_READELF}' -W --debug-dump=decodedline \"$1\" > \"$1.lines\"" sh ${path}
      DEPENDS fixture_views_target${bits} ${path} VERBATIM)
    add_custom_target(views_oracle${bits} DEPENDS ${path}.objdump ${path}.lines)
    list(APPEND views_deps views_oracle${bits} fixture_views_target${bits})
  endforeach()
  # Hand-placed lines: the mixed view's numbering and a unit of two blocks.
  set(VIEWS_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/views/tests/fixtures)
  set(VIEWS_LONG ${CMAKE_CURRENT_BINARY_DIR}/views_mixed_long.c)
  set(long_text "")
  foreach(n RANGE 1 400)
    if(n EQUAL 350)
      string(APPEND long_text "int needle_line = 350;\n")
    else()
      string(APPEND long_text "/* filler ${n} */\n")
    endif()
  endforeach()
  file(WRITE ${VIEWS_LONG} "${long_text}")
  configure_file(${VIEWS_FIXTURES}/mixed_five.s.in ${CMAKE_CURRENT_BINARY_DIR}/views_mixed_five.s @ONLY)
  vxr_add_ppc_fixture(NAME views_mixed32 BITS 32 NODEBUG
    SOURCES ${CMAKE_CURRENT_BINARY_DIR}/views_mixed_five.s FLAGS -nostdlib -Wl,-e,main)
  list(APPEND views_deps fixture_views_mixed32)
  set(views_bin ${CMAKE_CURRENT_BINARY_DIR}/views_install/bin)
  target_link_libraries(views_dplx_disassembly_test PRIVATE ppc_core ${CMAKE_DL_LIBS})
  # The view requests' test runs over the same program.
  if(TARGET requests_remote_view_requests_test)
    target_link_libraries(requests_remote_view_requests_test PRIVATE debuggee_toy ${CMAKE_DL_LIBS})
    add_dependencies(requests_remote_view_requests_test vxrsymbols ${views_deps})
    set_target_properties(requests_remote_view_requests_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${views_bin})
    if(TARGET vxrppc)
      add_dependencies(requests_remote_view_requests_test vxrppc)
    endif()
  endif()
  add_dependencies(views_dplx_disassembly_test vxrsymbols ${views_deps})
  # The symbol reader's own calls decode through the processor plug-in.
  if(TARGET vxrppc)
    add_dependencies(views_dplx_disassembly_test vxrppc)
    vxr_plugins_beside(TARGET views_dplx_disassembly_test DIR ${views_bin} PLUGINS vxrppc)
  endif()
  set_target_properties(views_dplx_disassembly_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${views_bin})
  vxr_plugins_beside(TARGET views_dplx_disassembly_test DIR ${views_bin} PLUGINS vxrsymbols)
endif()
