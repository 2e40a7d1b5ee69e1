# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on:
# -fstack-protector-strong, -Wformat -Werror=format-security, -D_FORTIFY_SOURCE=2,
# -Wl,-z,relro -Wl,-z,now, and position-independent executables. The optimisation and
# debug flags stay those of the build type. Left out of the sanitizer and fuzz builds
# (their own instrumentation) and of Debug builds (_FORTIFY_SOURCE needs optimisation).
option(ZORVIK_HARDENING "Build with Debian's hardening flags" ON)

if(ZORVIK_HARDENING AND NOT ZORVIK_SANITIZE AND NOT ZORVIK_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(ZORVIK_DPKG_BUILDFLAGS dpkg-buildflags)
  set(zorvik_hardening_compile "")
  set(zorvik_hardening_link "")
  if(ZORVIK_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
                ${ZORVIK_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?)$")
      if(kind STREQUAL "LDFLAGS")
        list(APPEND zorvik_hardening_link ${flags})
      else()
        list(APPEND zorvik_hardening_compile ${flags})
      endif()
    endforeach()
  else()
    # The same flags where dpkg-buildflags is not installed.
    set(zorvik_hardening_compile -Wdate-time -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                                 -Werror=format-security)
    set(zorvik_hardening_link -Wl,-z,relro -Wl,-z,now)
  endif()
  add_compile_options(${zorvik_hardening_compile})
  add_link_options(${zorvik_hardening_link})
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: ${zorvik_hardening_compile} ${zorvik_hardening_link} -fPIE -pie")
endif()
