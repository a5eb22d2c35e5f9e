# Message catalogs: XPG4 catalog files built with gencat from the same tables
# that the programs compile in as their default texts.

find_program(VXR_GENCAT gencat REQUIRED)

# vxr_add_message_catalog(NAME name LOCALE locale TABLES table...
#                         [OUTPUT_DIR dir] [TARGET target] [NO_INSTALL])
# Builds <OUTPUT_DIR>/<locale>/vxr<name>1.cat from the tables (see
# make_catalog_source.cmake for their form) as part of the default build and
# installs it in msg/<locale>/ unless NO_INSTALL is given. OUTPUT_DIR defaults
# to the build tree's msg directory; TARGET to catalog_<name>_<locale>.
# Callable from any directory of the project.
function(vxr_add_message_catalog)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_catalog_source.cmake)
  # The file-name prefix of the product's catalogs and modules.
  set(prefix vxr)
  cmake_parse_arguments(C "NO_INSTALL" "NAME;LOCALE;OUTPUT_DIR;TARGET" "TABLES" ${ARGN})
  if(NOT C_NAME OR NOT C_LOCALE OR NOT C_TABLES)
    message(FATAL_ERROR "vxr_add_message_catalog: NAME, LOCALE and TABLES are needed")
  endif()
  if(NOT C_OUTPUT_DIR)
    set(C_OUTPUT_DIR ${CMAKE_BINARY_DIR}/msg)
  endif()
  if(NOT C_TARGET)
    set(C_TARGET catalog_${C_NAME}_${C_LOCALE})
  endif()

  set(tables "")
  foreach(t IN LISTS C_TABLES)
    get_filename_component(t ${t} ABSOLUTE)
    list(APPEND tables ${t})
  endforeach()
  list(JOIN tables "\\;" tables_arg)

  set(file ${prefix}${C_NAME}1)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}/${file}.msg)
  set(catalog ${C_OUTPUT_DIR}/${C_LOCALE}/${file}.cat)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} -DTABLES=${tables_arg} -P ${script}
    DEPENDS ${tables} ${script}
    COMMENT "Message catalog source ${file}.msg (${C_LOCALE})"
    VERBATIM)
  add_custom_command(OUTPUT ${catalog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${C_OUTPUT_DIR}/${C_LOCALE}
    COMMAND ${VXR_GENCAT} --new ${catalog} ${source}
    DEPENDS ${source}
    COMMENT "Message catalog ${C_LOCALE}/${file}.cat"
    VERBATIM)
  add_custom_target(${C_TARGET} ALL DEPENDS ${catalog})
  if(NOT C_NO_INSTALL)
    install(FILES ${catalog} DESTINATION msg/${C_LOCALE})
  endif()
endfunction()
