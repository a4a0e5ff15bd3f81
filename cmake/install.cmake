# What a release holds, laid out by GNUInstallDirs: the two programs in bin/, the README, the
# licence and docs/ in share/doc/launcher/, and the CMake package in lib/cmake/launcher/. Nothing
# of the tests.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LAUNCHER_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/launcher)
install(TARGETS launcher mklauncher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/behaviour.md docs/fuzzing.md docs/size-and-speed.md docs/verification.md
              docs/windows-bash-quoting.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The package finds the programs relative to itself, so that the tree can be moved.
file(RELATIVE_PATH LAUNCHER_PACKAGE_TO_BIN /${LAUNCHER_PACKAGE_DIR} /${CMAKE_INSTALL_BINDIR})
configure_file(cmake/package/launcherConfig.cmake.in
               ${PROJECT_BINARY_DIR}/package/launcherConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/launcherConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion
                                 ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/package/launcherConfig.cmake
              ${PROJECT_BINARY_DIR}/package/launcherConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/launcher_add_copy.cmake
        DESTINATION ${LAUNCHER_PACKAGE_DIR})

# The release archive, made by the project on its own only: a parent's package is its own.
if(NOT LAUNCHER_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME launcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME launcher-${PROJECT_VERSION}-win64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
