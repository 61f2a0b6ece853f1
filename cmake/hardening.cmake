# Debian's hardening for the optimised builds: the flags dpkg-buildflags
# gives with every hardening feature on (on top of DEB_BUILD_MAINT_OPTIONS
# from the environment), or the same flags stated here where it is absent.
# Fortification needs an optimised build, and the sanitizer and fuzzer trees
# bring their own instrumentation.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" OR NOT TARVOK_SANITIZER STREQUAL "" OR TARVOK_FUZZ)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(TARVOK_DPKG_BUILDFLAGS dpkg-buildflags)
if(TARVOK_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${TARVOK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(APPEND tarvok_hardening_${kind} ${flags})
  endforeach()
  set(tarvok_hardening_compile ${tarvok_hardening_CPPFLAGS} ${tarvok_hardening_CXXFLAGS})
  set(tarvok_hardening_link ${tarvok_hardening_LDFLAGS})
  # The build type chooses optimisation and debug information, and a debugger
  # needs the real source paths.
  list(FILTER tarvok_hardening_compile EXCLUDE REGEX "^-(O|g|ffile-prefix-map=)")
else()
  set(tarvok_hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(tarvok_hardening_link -Wl,-z,relro -Wl,-z,now)
endif()
add_compile_options(${tarvok_hardening_compile})
add_link_options(${tarvok_hardening_link})
list(JOIN tarvok_hardening_compile " " tarvok_shown_compile)
list(JOIN tarvok_hardening_link " " tarvok_shown_link)
message(STATUS "Hardening: ${tarvok_shown_compile} ${tarvok_shown_link}")
