# Image copy and fill, byte-vector fill, border replication, multi-channel and masked kernels.
vek_add_sources(support ${CMAKE_CURRENT_SOURCE_DIR}/cachesize.cpp)
vek_add_variant_sources(support SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copy.cpp ${CMAKE_CURRENT_SOURCE_DIR}/set.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/border.cpp)
vek_add_variant_sources(support VARIANTS m7 u8 y8 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/multichannel.cpp)

# The plain loops must stay loops: a libc memcpy or memset may switch to non-temporal stores on large
# sizes, which the ordinary-store routines promise not to use.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-tree-loop-distribute-patterns VEK_HAVE_NO_LOOP_PATTERNS)
if(VEK_HAVE_NO_LOOP_PATTERNS)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/copy.cpp ${CMAKE_CURRENT_SOURCE_DIR}/set.cpp
                              ${CMAKE_CURRENT_SOURCE_DIR}/border.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)
endif()
