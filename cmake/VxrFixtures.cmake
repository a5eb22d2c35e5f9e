# Test debuggees and DWARF 2 fixtures, compiled with the 32-bit and 64-bit
# PowerPC cross compilers whatever the build, so that host and target tests
# read the same files.
#
# vxr_add_ppc_fixture(NAME n BITS 32|64 SOURCES ... [CXX] [SHARED] [OBJECT]
#                     [NODEBUG] [EXCLUDE_FROM_ALL] [FLAGS ...] [LINK ...]
#                     [OUTPUT_NAME file])
# Produces ${VXR_FIXTURE_DIR}/<file> (default: n, n.so for SHARED, n.o for
# OBJECT) and a target fixture_<n>, built by default unless EXCLUDE_FROM_ALL;
# the path is in the global property VXR_FIXTURE_<n>. Unless NODEBUG, the
# DWARF 2 flags are used.

set(VXR_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)
set(VXR_DWARF2_FLAGS -O0 -gdwarf-2 -gstrict-dwarf -gno-as-loc-support
    -fno-asynchronous-unwind-tables -fno-unwind-tables)

find_program(VXR_PPC32_GCC powerpc-linux-gnu-gcc REQUIRED)
find_program(VXR_PPC32_GXX powerpc-linux-gnu-g++ REQUIRED)
find_program(VXR_PPC64_GCC powerpc64-linux-gnu-gcc REQUIRED)
find_program(VXR_PPC64_GXX powerpc64-linux-gnu-g++ REQUIRED)

function(vxr_add_ppc_fixture)
  cmake_parse_arguments(F "CXX;SHARED;OBJECT;NODEBUG;EXCLUDE_FROM_ALL" "NAME;BITS;OUTPUT_NAME" "SOURCES;FLAGS;LINK;DEPENDS" ${ARGN})
  if(F_BITS STREQUAL "32")
    set(cc ${VXR_PPC32_GCC})
    set(cxx ${VXR_PPC32_GXX})
  elseif(F_BITS STREQUAL "64")
    set(cc ${VXR_PPC64_GCC})
    set(cxx ${VXR_PPC64_GXX})
  else()
    message(FATAL_ERROR "vxr_add_ppc_fixture(${F_NAME}): BITS must be 32 or 64")
  endif()
  if(F_CXX)
    set(compiler ${cxx})
  else()
    set(compiler ${cc})
  endif()

  set(flags)
  if(NOT F_NODEBUG)
    list(APPEND flags ${VXR_DWARF2_FLAGS})
  endif()
  if(F_SHARED)
    list(APPEND flags -shared -fPIC)
    set(suffix .so)
  elseif(F_OBJECT)
    list(APPEND flags -c)
    set(suffix .o)
  else()
    list(APPEND flags -no-pie)
    set(suffix "")
  endif()
  if(F_OUTPUT_NAME)
    set(out ${VXR_FIXTURE_DIR}/${F_OUTPUT_NAME})
  else()
    set(out ${VXR_FIXTURE_DIR}/${F_NAME}${suffix})
  endif()

  set(srcs)
  foreach(s IN LISTS F_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()

  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VXR_FIXTURE_DIR}
    COMMAND ${compiler} ${flags} ${F_FLAGS} -o ${out} ${srcs} ${F_LINK}
    DEPENDS ${srcs} ${F_DEPENDS}
    COMMENT "PowerPC ${F_BITS}-bit fixture ${F_NAME}"
    VERBATIM)
  if(F_EXCLUDE_FROM_ALL)
    add_custom_target(fixture_${F_NAME} DEPENDS ${out})
  else()
    add_custom_target(fixture_${F_NAME} ALL DEPENDS ${out})
  endif()
  set_property(GLOBAL PROPERTY VXR_FIXTURE_${F_NAME} ${out})
endfunction()

# vxr_fixture_path(var name): the output file of fixture <name>.
function(vxr_fixture_path var name)
  get_property(p GLOBAL PROPERTY VXR_FIXTURE_${name})
  if(NOT p)
    message(FATAL_ERROR "no fixture named ${name}")
  endif()
  set(${var} ${p} PARENT_SCOPE)
endfunction()
