# Conversions between float, integer and half-precision vectors: SIMD builds only. The kernels read and
# write the control register around their arithmetic, so the compiler must neither fold nor move float
# operations across those accesses.
set(vek_convert_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/convert_float.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/convert_int.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/convert_half.cpp)
set_source_files_properties(${vek_convert_sources} PROPERTIES COMPILE_OPTIONS "-frounding-math")
vek_add_variant_sources(support VARIANTS m7 u8 y8 SOURCES ${vek_convert_sources})
