# Image copy and fill, byte-vector fill, border replication, multi-channel and masked kernels.
vek_add_sources(support ${CMAKE_CURRENT_SOURCE_DIR}/cachesize.cpp)
vek_add_variant_sources(support SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copy.cpp ${CMAKE_CURRENT_SOURCE_DIR}/set.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/border.cpp)
vek_add_variant_sources(support VARIANTS m7 u8 y8 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/multichannel.cpp)
