# The netCDF C library (Debian libnetcdf-dev) for the companion programs that read or write
# netCDF; gridharvest itself keeps to the standard library. The library comes from its CMake
# package, or else from pkg-config.
#
#   gridharvest_find_netcdf(PROGRAM SWITCH)
#
# sets GRIDHARVEST_NETCDF in the caller's scope to the target to link. Without the library the
# configuration stops, naming PROGRAM and the option SWITCH that turns it off.
function(gridharvest_find_netcdf program switch)
  find_package(netCDF CONFIG QUIET)
  if(TARGET netCDF::netcdf)
    set(GRIDHARVEST_NETCDF netCDF::netcdf PARENT_SCOPE)
    return()
  endif()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(NETCDF QUIET IMPORTED_TARGET GLOBAL netcdf)
  endif()
  if(NOT TARGET PkgConfig::NETCDF)
    message(FATAL_ERROR "${program} needs the netCDF C library (Debian: apt-get install "
                        "libnetcdf-dev netcdf-bin, or scripts/install-deps.sh); configure with "
                        "-D${switch}=OFF to build without it")
  endif()
  set(GRIDHARVEST_NETCDF PkgConfig::NETCDF PARENT_SCOPE)
endfunction()

# A companion program that links the netCDF library, built from the calling folder:
#
#   gridharvest_netcdf_companion(PROGRAM LIBRARY SWITCH SOURCES source... [LINKS target...])
#
# lists the sources and main.cpp (names relative to the folder), and unless SWITCH is off makes
# the static LIBRARY of the sources (linked with LINKS, the folders of src/ it includes among
# them, and the netCDF library) and
# PROGRAM from main.cpp and LIBRARY. GRIDHARVEST_NETCDF is set in the caller's scope as gridharvest_find_netcdf sets it.
function(gridharvest_netcdf_companion program library switch)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SOURCES;LINKS")
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  gridharvest_listed(${arg_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  if(NOT ${switch})
    return()
  endif()
  gridharvest_find_netcdf(${program} ${switch})
  add_library(${library} STATIC ${arg_SOURCES})
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${library} PUBLIC ${arg_LINKS} PRIVATE ${GRIDHARVEST_NETCDF})
  add_executable(${program} main.cpp)
  target_link_libraries(${program} PRIVATE ${library})
  set(GRIDHARVEST_NETCDF ${GRIDHARVEST_NETCDF} PARENT_SCOPE)
endfunction()
