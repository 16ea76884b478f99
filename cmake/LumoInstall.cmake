# Install rules: the shared object, the public headers, a CMake package (find_package(LumoStd)
# gives Lumo::std) and lumo-std.pc for pkg-config.

include(CMakePackageConfigHelpers)

set(LUMO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/LumoStd")

install(TARGETS lumo_std EXPORT LumoStdTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Every layer's lumo/ tree merges into one include/lumo, keeping the subdirectories.
foreach(_dir IN LISTS LUMO_STD_INCLUDE_DIRS)
  if(IS_DIRECTORY "${_dir}/lumo")
    install(DIRECTORY "${_dir}/lumo" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
      FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h" PATTERN "*.inc")
  endif()
endforeach()

install(EXPORT LumoStdTargets
  NAMESPACE Lumo::
  FILE LumoStdTargets.cmake
  DESTINATION "${LUMO_INSTALL_CMAKEDIR}")

configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/LumoStdConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/generated/LumoStdConfig.cmake"
  INSTALL_DESTINATION "${LUMO_INSTALL_CMAKEDIR}")
# 0.x: a new minor version may break the ABI, so only the same minor satisfies a request.
write_basic_package_version_file(
  "${CMAKE_CURRENT_BINARY_DIR}/generated/LumoStdConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/generated/LumoStdConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/generated/LumoStdConfigVersion.cmake"
  DESTINATION "${LUMO_INSTALL_CMAKEDIR}")

# lumo-std.pc names the prefix given to `cmake --install --prefix`, so it is finished at install
# time; the configure step fills in everything else and leaves @LUMO_PC_PREFIX@ in place.
set(LUMO_PC_PREFIX "@LUMO_PC_PREFIX@")
configure_file("${CMAKE_CURRENT_LIST_DIR}/lumo-std.pc.in"
  "${CMAKE_CURRENT_BINARY_DIR}/generated/lumo-std.pc.in" @ONLY)
unset(LUMO_PC_PREFIX)
install(CODE "
  set(LUMO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  # One staging file per prefix: installs into different prefixes may run at the same time.
  string(SHA1 _lumo_pc_tag \"\${CMAKE_INSTALL_PREFIX}\")
  set(_lumo_pc_dir \"${CMAKE_CURRENT_BINARY_DIR}/generated/pc-\${_lumo_pc_tag}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/generated/lumo-std.pc.in\"
    \"\${_lumo_pc_dir}/lumo-std.pc\" @ONLY)
  file(INSTALL \"\${_lumo_pc_dir}/lumo-std.pc\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  file(REMOVE_RECURSE \"\${_lumo_pc_dir}\")
")

unset(_dir)
