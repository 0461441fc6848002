# Lays out the Octave package gmsmooth-<version> from the repository files and
# packs it into a .tar.gz that Octave's pkg install takes. Run with cmake -P:
#   GM_SOURCE_DIR  repository root
#   GM_STAGE_DIR   folder in which the package folder is laid out
#   GM_VERSION     package version
#   GM_TARBALL     path of the .tar.gz to write
#   GM_FILES       sources to build the module from, relative to the root;
#                  they keep their folders under src/
# DESCRIPTION gets today's date (UTC), or that of SOURCE_DATE_EPOCH when set.
foreach(var GM_SOURCE_DIR GM_STAGE_DIR GM_VERSION GM_TARBALL GM_FILES)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "make_package.cmake: ${var} is not set")
  endif()
endforeach()

set(name gmsmooth-${GM_VERSION})
set(pkgdir ${GM_STAGE_DIR}/${name})
set(templates ${GM_SOURCE_DIR}/mex/octave/package)

# Start from an empty folder, so that files removed from the repository do
# not linger in the package.
file(REMOVE_RECURSE ${pkgdir})
file(MAKE_DIRECTORY ${pkgdir}/src ${pkgdir}/inst)

string(TIMESTAMP GM_DATE "%Y-%m-%d" UTC)
configure_file(${templates}/DESCRIPTION.in ${pkgdir}/DESCRIPTION @ONLY)
configure_file(${templates}/INDEX ${pkgdir}/INDEX COPYONLY)
configure_file(${templates}/COPYING ${pkgdir}/COPYING COPYONLY)
configure_file(${templates}/Makefile ${pkgdir}/src/Makefile COPYONLY)

foreach(rel ${GM_FILES})
  configure_file(${GM_SOURCE_DIR}/${rel} ${pkgdir}/src/${rel} COPYONLY)
endforeach()

# The help file goes with the sources: the module's build puts it beside the
# module in the architecture folder, where Octave looks for a MEX file's
# help (see src/Makefile). The band helper and the demo are ordinary
# functions.
configure_file(${GM_SOURCE_DIR}/mex/inst/gmsmooth.m ${pkgdir}/src/help/gmsmooth.m COPYONLY)
configure_file(${GM_SOURCE_DIR}/mex/inst/gmsmooth_band.m ${pkgdir}/inst/gmsmooth_band.m COPYONLY)
configure_file(${GM_SOURCE_DIR}/mex/inst/gmsmooth_demo_growth.m ${pkgdir}/inst/gmsmooth_demo_growth.m COPYONLY)

# The archive holds the one folder gmsmooth-<version>, as pkg expects.
file(REMOVE ${GM_TARBALL})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar czf ${GM_TARBALL} ${name}
  WORKING_DIRECTORY ${GM_STAGE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_package.cmake: could not write ${GM_TARBALL}")
endif()
