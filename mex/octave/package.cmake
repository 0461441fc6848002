# The Octave package build/gmsmooth-<version>.tar.gz (target octave_package),
# laid out at build time from the repository's own files, and the test that
# installs it into a temporary prefix and runs its tests and demo.

set(GM_PKG_TARBALL ${CMAKE_BINARY_DIR}/gmsmooth-${PROJECT_VERSION}.tar.gz)

# The module is built from the same files as gmcore and gmsmooth_mex: the core
# sources, their headers and the MEX entry.
file(GLOB GM_PKG_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/smoother/*.h
  ${PROJECT_SOURCE_DIR}/src/variance/*.h
  ${PROJECT_SOURCE_DIR}/src/estimator/*.h
  ${PROJECT_SOURCE_DIR}/src/batch/*.h
  ${PROJECT_SOURCE_DIR}/src/runtime/*.h
  ${PROJECT_SOURCE_DIR}/mex/*.h)
set(GM_PKG_INPUTS ${GM_CORE_SOURCES} ${GM_PKG_HEADERS} ${PROJECT_SOURCE_DIR}/mex/mexgateway.cpp
  ${PROJECT_SOURCE_DIR}/sources.txt)
set(GM_PKG_FILES "")
foreach(f ${GM_PKG_INPUTS})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
  list(APPEND GM_PKG_FILES ${rel})
endforeach()

set(GM_PKG_TEMPLATES
  ${CMAKE_CURRENT_SOURCE_DIR}/package/DESCRIPTION.in
  ${CMAKE_CURRENT_SOURCE_DIR}/package/INDEX
  ${CMAKE_CURRENT_SOURCE_DIR}/package/COPYING
  ${CMAKE_CURRENT_SOURCE_DIR}/package/Makefile)

add_custom_command(OUTPUT ${GM_PKG_TARBALL}
  COMMAND ${CMAKE_COMMAND}
    -DGM_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DGM_STAGE_DIR=${CMAKE_CURRENT_BINARY_DIR}/package
    -DGM_VERSION=${PROJECT_VERSION}
    -DGM_TARBALL=${GM_PKG_TARBALL}
    "-DGM_FILES=${GM_PKG_FILES}"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/make_package.cmake
  DEPENDS ${GM_PKG_INPUTS} ${GM_PKG_TEMPLATES}
    ${PROJECT_SOURCE_DIR}/mex/inst/gmsmooth.m
    ${PROJECT_SOURCE_DIR}/mex/inst/gmsmooth_band.m
    ${PROJECT_SOURCE_DIR}/mex/inst/gmsmooth_demo_growth.m
    ${CMAKE_CURRENT_SOURCE_DIR}/make_package.cmake
  COMMENT "Packing gmsmooth-${PROJECT_VERSION}.tar.gz for Octave's pkg"
  VERBATIM)
add_custom_target(octave_package DEPENDS ${GM_PKG_TARBALL})

# The install test needs the tarball; the fixture makes it first.
add_test(NAME octave_package_tarball
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target octave_package)
set_tests_properties(octave_package_tarball PROPERTIES FIXTURES_SETUP gm_octave_package)

add_test(NAME octave_package_install
  COMMAND ${OCTAVE_CLI} ${GM_OCTAVE_ARGS} --eval
    "addpath('${PROJECT_SOURCE_DIR}/mex/tests'); check_package_install('${GM_PKG_TARBALL}')")
set_tests_properties(octave_package_install PROPERTIES
  FIXTURES_REQUIRED gm_octave_package
  TIMEOUT 900)
