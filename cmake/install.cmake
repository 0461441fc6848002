# The installed C++ library: libgmsmooth, the headers of include/gmsmooth,
# and the CMake package gmsmooth (gmsmoothConfig.cmake with its version
# file and the exported target gmsmooth::gmsmooth) under
# <prefix>/lib/cmake/gmsmooth.
include(CMakePackageConfigHelpers)

set(GM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/gmsmooth)
install(TARGETS gmsmooth EXPORT gmsmoothTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/gmsmooth DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT gmsmoothTargets NAMESPACE gmsmooth:: DESTINATION ${GM_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/gmsmoothConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gmsmoothConfig.cmake INSTALL_DESTINATION ${GM_CMAKE_DIR})
# A 1.x program builds with any later 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gmsmoothConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gmsmoothConfig.cmake ${PROJECT_BINARY_DIR}/gmsmoothConfigVersion.cmake
  DESTINATION ${GM_CMAKE_DIR})
