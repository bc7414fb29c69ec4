# vek_add_variant_sources(<family> [VARIANTS <codes>...] SOURCES <files>...)
# Compiles the sources once per variant (all five by default), each with its instruction set, its
# prefix and namespace (-DVEK_VARIANT=<code>), into object libraries collected for the library.
# a2 is built from every source that y8 is, so naming y8 names a2 too.
set(VEK_VARIANTS mx m7 u8 y8 a2)
set(VEK_VARIANT_FLAGS_mx -msse2)
set(VEK_VARIANT_FLAGS_m7 -msse3)
set(VEK_VARIANT_FLAGS_u8 -mssse3)
set(VEK_VARIANT_FLAGS_y8 -msse4.1)
# AVX2 brings AVX and SSE4.2 (both in the feature mask the choice reads) but no FMA; POPCNT is no bit
# of the mask, so it stays off. Contraction and fast-math stay off as everywhere. The compiler's own
# vectorisation stays at 128 bits: 256-bit code is written by hand where the lanes are the limit, and the
# vzeroupper check holds it to a clean upper state on return.
set(VEK_VARIANT_FLAGS_a2 -mavx2 -mno-popcnt -mprefer-vector-width=128)

function(vek_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${VEK_GENERATED_DIR})
  target_compile_definitions(${name} PRIVATE VEK_BUILDING)
  target_link_libraries(${name} PRIVATE OpenMP::OpenMP_CXX)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set_property(GLOBAL APPEND PROPERTY VEK_OBJECT_LIBS ${name})
endfunction()

function(vek_add_variant_sources family)
  cmake_parse_arguments(ARG "" "" "VARIANTS;SOURCES" ${ARGN})
  if(NOT ARG_VARIANTS)
    set(ARG_VARIANTS ${VEK_VARIANTS})
  endif()
  if("y8" IN_LIST ARG_VARIANTS AND NOT "a2" IN_LIST ARG_VARIANTS)
    list(APPEND ARG_VARIANTS a2)
  endif()
  foreach(v IN LISTS ARG_VARIANTS)
    set(t vek_${family}_${v})
    if(TARGET ${t})
      target_sources(${t} PRIVATE ${ARG_SOURCES})
    else()
      vek_object_library(${t} ${ARG_SOURCES})
      target_compile_options(${t} PRIVATE ${VEK_VARIANT_FLAGS_${v}})
      target_compile_definitions(${t} PRIVATE VEK_VARIANT=${v})
    endif()
  endforeach()
endfunction()

# vek_add_sources(<family> <files>...): code that exists once.
function(vek_add_sources family)
  set(t vek_${family})
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${ARGN})
  else()
    vek_object_library(${t} ${ARGN})
  endif()
endfunction()
