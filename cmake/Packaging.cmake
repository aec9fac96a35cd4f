# Installing the tool like any desktop program, and a Debian package of it through CPack:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
#   cmake --install build-release --prefix /usr/local     (or: cd build-release && cpack -G DEB)
# The project is licensed GPL-3.0-or-later (LICENSE; the package's copyright file).
include(GNUInstallDirs)

if(WIN32)
    # A portable folder, zipped, and an installer: cmake/WindowsPackaging.cmake.
elseif(TARGET tm48tool)
    install(TARGETS tm48tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # The menu entry and its icon follow the freedesktop layout, which Windows does not use.
    if(UNIX AND NOT APPLE)
        install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/tm48tool.desktop
                DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
        install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/tm48tool.svg
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    endif()
    # The built-in Song-style face travels with its licence, unaltered as the licence asks.
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/app/font/ARPHIC-LICENSE.txt
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(NOT WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
endif()

set(CPACK_PACKAGE_NAME tm48tool)
set(CPACK_PACKAGE_VENDOR ${TM48_VENDOR})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tm48tool maintainers <tm48tool@korvex.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configuration and test tool for the TM48 two-channel temperature module")
# One line each, within 80 columns: Debian's tools show the description as it is written.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Reads and sets the TM48 module's sensor type, channel offsets, station address"
    "and line settings over Modbus RTU on a serial port, shows its temperatures,"
    "finds the module by scanning ports and rates, and logs every frame in"
    "hexadecimal (tm48tool, a window). tm48ctl does the same from the command line"
    "for scripts and production lines, and lists every module on an RS-485 line.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackaging.cmake)
elseif(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
else()
    set(CPACK_GENERATOR ZIP)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.korvex.com")
# The window-system plugins are loaded at run time, so no library scan can find them. The
# Song-style face the Chinese texts need is built into the tool.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
find_program(TM48_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TM48_DPKG_SHLIBDEPS)
    # The exact library packages and versions of the system that built the package.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
           ", libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4)"
           ", libqt6serialport6 (>= 6.4), libqt6network6 (>= 6.4), libqt6charts6 (>= 6.4)")
endif()

include(CPack)
