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
    set_property(GLOBAL APPEND PROPERTY VXR_INSTALLED_CATALOGS "${C_TARGET}>${C_LOCALE}>${catalog}")
  endif()
endfunction()

# vxr_copy_installed_catalogs(TARGET target ROOT dir)
# Before target is built, <dir>/msg/<locale>/ receives every catalog that the
# install puts in msg/, so that programs run from a tree at <dir> read them
# as an installed program does. Catalogs declared anywhere in the project
# count: the copy is set up once the whole project has been read.
function(vxr_copy_installed_catalogs)
  cmake_parse_arguments(C "" "TARGET;ROOT" "" ${ARGN})
  if(NOT C_TARGET OR NOT C_ROOT)
    message(FATAL_ERROR "vxr_copy_installed_catalogs: TARGET and ROOT are needed")
  endif()
  # A deferred call reads its arguments when it runs: the values go in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _vxr_copy_installed_catalogs [[${C_TARGET}]] [[${C_ROOT}]])")
endfunction()

function(_vxr_copy_installed_catalogs target root)
  get_property(catalogs GLOBAL PROPERTY VXR_INSTALLED_CATALOGS)
  set(copy ${target}_installed_catalogs)
  set(commands)
  set(sources)
  foreach(entry IN LISTS catalogs)
    string(REPLACE ">" ";" parts "${entry}")
    list(GET parts 0 catalog_target)
    list(GET parts 1 locale)
    list(GET parts 2 catalog)
    list(APPEND sources ${catalog_target})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/msg/${locale}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${catalog} ${root}/msg/${locale}/)
  endforeach()
  add_custom_target(${copy} ${commands} COMMENT "Installed catalogs into ${root}/msg" VERBATIM)
  if(sources)
    add_dependencies(${copy} ${sources})
  endif()
  add_dependencies(${target} ${copy})
endfunction()
