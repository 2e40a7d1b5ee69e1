# Installation (cmake --install) and the Debian package (make package, by CPack).
#   bin/                        zorvik, zorvik-launcher, zorvik-builder, zorvik-build
#   share/applications/         zorvik.desktop (starts the launcher), zorvik-builder.desktop
#   share/icons/hicolor/        the program icon, scalable and as PNGs of 16 to 256 pixels
# The launcher looks for the database shared by every user in share/zorvik/database.
include(GNUInstallDirs)

install(TARGETS zorvik-build RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Qt programs, their desktop entries and icons, when the shell is built.
if(ZORVIK_GUI)
  install(TARGETS zorvik zorvik-launcher zorvik-builder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(zorvik_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
  install(FILES ${zorvik_packaging}/zorvik.desktop ${zorvik_packaging}/zorvik-builder.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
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
set(CPACK_PACKAGE_VENDOR "Zorvik")
set(CPACK_PACKAGE_CONTACT "Zorvik maintainers <maintainers@zorvik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Company directory browser with light customer management")
set(CPACK_PACKAGE_DESCRIPTION
    "Zorvik finds companies by region and industry in a read-only company database, pages\n\
through them, shows every detail of one, files them into customer categories and keeps\n\
a marketing record for each. Includes the launcher of the desktop entry, the demo\n\
database generator zorvik-build and the maker's database builder.")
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
  set(zorvik_depends "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libcurl4 (>= 7.63.0), libsqlite3-0 (>= 3.35), libxlsxwriter4 (>= 1.1), libpq5")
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
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${zorvik_depends}")

include(CPack)
