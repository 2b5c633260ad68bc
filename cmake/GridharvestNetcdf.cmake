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
