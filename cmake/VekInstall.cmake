include(CMakePackageConfigHelpers)

install(TARGETS vek EXPORT vekTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/vek.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vekTargets NAMESPACE vek:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vek)
configure_package_config_file(cmake/vekConfig.cmake.in ${PROJECT_BINARY_DIR}/vekConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vek)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vekConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vekConfig.cmake ${PROJECT_BINARY_DIR}/vekConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vek)
configure_file(cmake/vek.pc.in ${PROJECT_BINARY_DIR}/vek.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
