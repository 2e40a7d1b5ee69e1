# Installation (cmake --install) and the Debian package (make package, by CPack).
#   bin/                        zorvik, zorvik-launcher, zorvik-builder, zorvik-build
#   share/applications/         zorvik.desktop (starts the launcher), zorvik-builder.desktop
#   share/icons/hicolor/        the program icon, scalable and as PNGs of 16 to 256 pixels
#   share/metainfo/             the AppStream description of the program
#   share/man/man1/             the manual pages, made from packaging/man/*.scd by scdoc
#   share/doc/zorvik/           copyright and changelog.Debian.gz
# The launcher looks for the database shared by every user in share/zorvik/database.
include(GNUInstallDirs)


# The manual pages: scdoc sources, made and compressed at build time.
find_program(ZORVIK_SCDOC scdoc)
find_program(ZORVIK_GZIP gzip)
set(zorvik_doc_build ${PROJECT_BINARY_DIR}/packaging)
if(ZORVIK_SCDOC AND ZORVIK_GZIP)
  set(zorvik_manuals "")
  foreach(program zorvik zorvik-launcher zorvik-builder zorvik-build)
    set(source ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.scd)
    set(page ${zorvik_doc_build}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${zorvik_doc_build}/man
      COMMAND sh -c "'${ZORVIK_SCDOC}' < '${source}' | '${ZORVIK_GZIP}' -9n > '${page}'"
      DEPENDS ${source} COMMENT "Manual page ${program}(1)" VERBATIM)
    list(APPEND zorvik_manuals ${page})
    if(TARGET ${program})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  add_custom_target(zorvik_manuals ALL DEPENDS ${zorvik_manuals})
else()
  message(STATUS "scdoc or gzip not found: no manual pages")
endif()

# copyright (machine-readable) and the Debian changelog of the package.
set(ZORVIK_DEB_RELEASE 1)
set(ZORVIK_DEB_VERSION ${PROJECT_VERSION}-${ZORVIK_DEB_RELEASE})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${zorvik_doc_build}/changelog.Debian @ONLY)
if(ZORVIK_GZIP)
  set(changelog ${zorvik_doc_build}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND sh -c "'${ZORVIK_GZIP}' -9n < '${zorvik_doc_build}/changelog.Debian' > '${changelog}'"
    DEPENDS ${zorvik_doc_build}/changelog.Debian ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in VERBATIM)
  add_custom_target(zorvik_changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

install(TARGETS zorvik-build RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Qt programs, their desktop entries, metainfo and icons, when the shell is built.
if(ZORVIK_GUI)
  install(TARGETS zorvik zorvik-launcher zorvik-builder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(zorvik_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
  install(FILES ${zorvik_packaging}/zorvik.desktop ${zorvik_packaging}/zorvik-builder.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${zorvik_packaging}/example.zorvik.Zorvik.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  set(zorvik_art ${PROJECT_SOURCE_DIR}/src/app/art)
  set(zorvik_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${zorvik_art}/zorvik.svg DESTINATION ${zorvik_icons}/scalable/apps)
  foreach(size 16 32 48 64 256)
    install(FILES ${zorvik_art}/zorvik-${size}.png DESTINATION ${zorvik_icons}/${size}x${size}/apps
            RENAME zorvik.png)
  endforeach()
endif()

# The package: binary Debian package for /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZORVIK_DEB_RELEASE})
set(CPACK_PACKAGE_VENDOR "Zorvik")
set(CPACK_PACKAGE_CONTACT "Zorvik maintainers <maintainers@zorvik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Company directory browser with light customer management")
set(CPACK_PACKAGE_DESCRIPTION
    "Zorvik finds companies by region and industry in a read-only company\n\
database, pages through them, shows every detail of one, files them into\n\
customer categories and keeps a marketing record for each. Includes the\n\
launcher of the desktop entry, the demo database generator zorvik-build and\n\
the maker's database builder.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Runtime dependencies: the libraries the programs link (found by dpkg-shlibdeps when it is
# there, else listed by hand) and a CJK font for the Chinese interface.
find_program(ZORVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZORVIK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(zorvik_depends "")
else()
  set(zorvik_depends "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libcurl4 (>= 7.63.0), libsqlite3-0 (>= 3.35), zlib1g (>= 1:1.2.11), libpq5")
  if(ZORVIK_GUI)
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" zorvik_qt_version "${Qt6Core_VERSION}")
    foreach(lib core gui widgets printsupport charts)
      string(APPEND zorvik_depends ", libqt6${lib}6 (>= ${zorvik_qt_version})")
    endforeach()
  endif()
endif()
if(ZORVIK_GUI)
  if(zorvik_depends)
    string(APPEND zorvik_depends ", ")
  endif()
  string(APPEND zorvik_depends "fonts-wqy-microhei | fonts-noto-cjk")
  # Without the translations the message boxes' buttons read OK, Yes and No.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${zorvik_depends}")

include(CPack)
