# What every CMake build of qrb shares, the host build (the top-level CMakeLists.txt) and the web
# page's Emscripten build (frontends/web/page): the C++ standard, the warnings, and the sources
# of the program and of the emulated PC. Set QRB_ROOT to the repository's top before including.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# -Werror is for developers and CI (`make test` turns it on); a user's build with a newer compiler
# must not fail on a warning that compiler added.
option(QRB_WERROR "Treat warnings as errors" OFF)
set(QRB_WARNING_OPTIONS -Wall -Wextra $<$<BOOL:${QRB_WERROR}>:-Werror>)

# The program's own sources, listed once for every build (QRB.EXE's too) in program_sources.txt:
# QRB_PROGRAM_SOURCES, of which QRB_SHARED_PLATFORM_SOURCES are the platform's part that both PCs
# share; and QRB_EMULATED_PC_SOURCES, the emulated PC's own.
file(STRINGS ${QRB_ROOT}/program_sources.txt qrb_listed_sources REGEX "^[a-z]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QRB_ROOT}/program_sources.txt)
set(QRB_PROGRAM_SOURCES)
set(QRB_SHARED_PLATFORM_SOURCES)
foreach(source ${qrb_listed_sources})
  list(APPEND QRB_PROGRAM_SOURCES ${QRB_ROOT}/${source})
  if(source MATCHES "^platform/")
    list(APPEND QRB_SHARED_PLATFORM_SOURCES ${QRB_ROOT}/${source})
  endif()
endforeach()
file(GLOB QRB_EMULATED_PC_SOURCES CONFIGURE_DEPENDS ${QRB_ROOT}/platform/emulated/*.cpp)
