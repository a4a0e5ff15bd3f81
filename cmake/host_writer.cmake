# The writer on a build host that is not Windows: mklauncher and its library, from the same
# sources as the Windows mklauncher.exe, with the host's own compiler. Included by the top-level
# CMakeLists.txt, which builds nothing else on such a host.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release)
endif()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
# GoogleTest for the tests: its sources (as the Windows trees take them), else the system's
# package; its directory, made first, takes none of the flags below.
if(LAUNCHER_BUILD_TESTS)
  if(EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(launcher_gtest_main gtest_main)
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      message(FATAL_ERROR "The writer's tests need GoogleTest: neither its sources "
                          "(GTEST_SOURCE_DIR=${GTEST_SOURCE_DIR}) nor its package were found; "
                          "install it (Debian: googletest) or configure with "
                          "-DLAUNCHER_BUILD_TESTS=OFF")
    endif()
    set(launcher_gtest_main GTest::gtest_main)
  endif()
endif()
add_compile_options(-Wall -Wextra -Werror)
include_directories(${PROJECT_SOURCE_DIR})

# The portable rules, shared with the launcher; the portable writer; the host's files.
include(${PROJECT_SOURCE_DIR}/cmake/launcher_rules.cmake)
add_library(launch_data_writer STATIC tools/host_file_posix.cc tools/launch_data_writer.cc)
target_link_libraries(launch_data_writer PUBLIC launcher_rules)

add_executable(mklauncher tools/mklauncher.cc)
target_link_libraries(mklauncher PRIVATE launch_data_writer)
target_compile_definitions(mklauncher PRIVATE LAUNCHER_VERSION="${PROJECT_VERSION}")

if(LAUNCHER_INSTALL)
  # Into the prefix of the Windows programs, where the package finds it.
  include(GNUInstallDirs)
  install(TARGETS mklauncher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(LAUNCHER_BUILD_TESTS)
  enable_testing()
  add_executable(writer_host_test tools/writer_host_test.cc)
  target_link_libraries(writer_host_test PRIVATE launch_data_writer ${launcher_gtest_main})
  target_compile_definitions(writer_host_test PRIVATE MKLAUNCHER_PATH="$<TARGET_FILE:mklauncher>"
                             LAUNCHER_VERSION="${PROJECT_VERSION}")
  add_dependencies(writer_host_test mklauncher)
  add_test(NAME writer_host_test COMMAND writer_host_test)
  set_tests_properties(writer_host_test PROPERTIES TIMEOUT 120)
endif()
