# qrb_pkg_config_target(VAR PREFIX MODULE): where pkg-config knows MODULE, VAR names its imported
# target (PkgConfig::PREFIX); otherwise VAR stays as it was, for the caller's own fallback.
function(qrb_pkg_config_target var prefix module)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  endif()
  if(${prefix}_FOUND)
    set(${var} PkgConfig::${prefix} PARENT_SCOPE)
  endif()
endfunction()
