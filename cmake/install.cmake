# cmake --install: one prefix, filled from two build trees.
#
#   cmake --install build/i386   --prefix PREFIX   # headers, the i386 module (object and archive)
#   cmake --install build/host64 --prefix PREFIX   # headers, the host library, linkinit-sim
#
# Each tree installs the headers, the package configuration (the same file
# from both) and a targets file of its own part; find_package(linkinit)
# loads whichever parts are installed and reports the missing ones as
# missing components (module, host, sim). Fixed directories (no multiarch
# library directory), so that both trees agree on every path.
include(CMakePackageConfigHelpers)

set(LINKINIT_CMAKE_DIR lib/cmake/linkinit)
set(LINKINIT_PKGCONFIG_DIR lib/pkgconfig)
set(LINKINIT_I386_DIR lib/linkinit/i386)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/linkinit DESTINATION include
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/linkinit-config.cmake.in
  ${PROJECT_BINARY_DIR}/linkinit-config.cmake INSTALL_DESTINATION ${LINKINIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/linkinit-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/linkinit-config.cmake ${PROJECT_BINARY_DIR}/linkinit-config-version.cmake
        DESTINATION ${LINKINIT_CMAKE_DIR})

if(LINKINIT_FREESTANDING)
  # The module object and an archive holding just that object, for callers
  # whose build links archives rather than objects.
  set(object ${PROJECT_BINARY_DIR}/firmware/linkinit-module.o)
  set(archive ${PROJECT_BINARY_DIR}/liblinkinit-module.a)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND ${CMAKE_AR} rcs ${archive} ${object}
    DEPENDS ${object} linkinit_module_object
    COMMENT "Archiving the freestanding module object")
  add_custom_target(linkinit_module_archive ALL DEPENDS ${archive})
  install(FILES ${object} ${archive} DESTINATION ${LINKINIT_I386_DIR})
  # The worked example of docs/integrating.md: the C board image, its reset
  # stub and linker script, and a Makefile that builds it against the prefix.
  install(FILES ${PROJECT_SOURCE_DIR}/firmware/c/board_main.c ${PROJECT_SOURCE_DIR}/firmware/c/platform.c
                ${PROJECT_SOURCE_DIR}/firmware/c/libc.c ${PROJECT_SOURCE_DIR}/firmware/c/Makefile
                ${PROJECT_SOURCE_DIR}/firmware/reset.S ${PROJECT_SOURCE_DIR}/firmware/firmware.ld
          DESTINATION share/linkinit/example)
  set(part module)
  set(pc_name linkinit-module.pc)
else()
  install(TARGETS linkinit ARCHIVE DESTINATION lib)
  install(TARGETS linkinit-sim RUNTIME DESTINATION bin)
  set(part host)
  set(pc_name linkinit.pc)
  set(LINKINIT_HOST_ARCHIVE ${CMAKE_STATIC_LIBRARY_PREFIX}linkinit${CMAKE_STATIC_LIBRARY_SUFFIX})
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/linkinit-${part}-targets.cmake.in
               ${PROJECT_BINARY_DIR}/linkinit-${part}-targets.cmake @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/linkinit-${part}.pc.in ${PROJECT_BINARY_DIR}/${pc_name} @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/linkinit-${part}-targets.cmake DESTINATION ${LINKINIT_CMAKE_DIR})
install(FILES ${PROJECT_BINARY_DIR}/${pc_name} DESTINATION ${LINKINIT_PKGCONFIG_DIR})
