# The Windows programs as a portable folder: the two programs, the Qt DLLs and plugins they
# load, the MinGW runtime, the licence texts and a README. CPack makes the zip
# (tm48tool-<version>-win64.zip) and the NSIS installer (tm48tool-<version>-win64-setup.exe)
# from the same folder. The DLLs are found by walking each binary's imports, so that the folder
# holds what the programs load and nothing else.

# The Qt plugins the window loads by name at run time, which no import walk can find. Images
# the tool shows are drawn through Qt SVG's renderer (a DLL it imports) or PNG (built into
# QtGui), so it needs no image-format or icon-engine plugin.
set(TM48_WINDOWS_QT_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll)

install(TARGETS tm48tool tm48ctl RUNTIME DESTINATION .)
foreach(plugin IN LISTS TM48_WINDOWS_QT_PLUGINS)
    get_filename_component(plugin_dir ${plugin} DIRECTORY)
    install(FILES ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${plugin} DESTINATION ${plugin_dir})
endforeach()

# Where the DLLs come from: the Windows Qt, and the compiler's runtime (libstdc++, libgcc,
# winpthread).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE tm48_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE tm48_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(tm48_gcc_dll_dir ${tm48_libstdcxx} DIRECTORY)
get_filename_component(tm48_pthread_dll_dir ${tm48_winpthread} DIRECTORY)
set(tm48_dll_dirs ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} ${tm48_gcc_dll_dir}
                  ${tm48_pthread_dll_dir} /usr/x86_64-w64-mingw32/lib)
find_program(TM48_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
if(NOT TM48_MINGW_OBJDUMP)
    message(STATUS "No objdump: the package will hold no DLLs (windeployqt adds them)")
else()
install(CODE "
    set(TM48_DLL_BINARIES \$<TARGET_FILE:tm48tool> \$<TARGET_FILE:tm48ctl>)
    foreach(plugin ${TM48_WINDOWS_QT_PLUGINS})
        list(APPEND TM48_DLL_BINARIES \${CMAKE_INSTALL_PREFIX}/\${plugin})
    endforeach()
    set(TM48_DLL_DIRS ${tm48_dll_dirs})
    set(TM48_DLL_DESTINATION \${CMAKE_INSTALL_PREFIX})
    set(TM48_OBJDUMP ${TM48_MINGW_OBJDUMP})
    set(TM48_STRIP ${CMAKE_STRIP})
    include(${CMAKE_CURRENT_LIST_DIR}/CopyWindowsDlls.cmake)
")
endif()

# The licences: the tool's (GPL-3.0-or-later), Qt's (LGPL-3.0, under which its DLLs are used),
# and the embedded face's. Each a .txt with Windows' line ends, so that a double-click opens it
# in Notepad as it was written.
function(tm48_install_crlf_text source destination name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/windows-text/${destination}/${name})
    file(WRITE ${copy} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    install(FILES ${copy} DESTINATION ${destination})
endfunction()
tm48_install_crlf_text(${PROJECT_SOURCE_DIR}/LICENSE . LICENSE.txt)
set(TM48_LGPL3_TEXT /usr/share/common-licenses/LGPL-3 CACHE FILEPATH
    "The text of the GNU LGPL version 3 (Debian's base-files has it)")
tm48_install_crlf_text(${PROJECT_SOURCE_DIR}/packaging/windows/Qt-NOTICE.txt licenses Qt-NOTICE.txt)
tm48_install_crlf_text(${TM48_LGPL3_TEXT} licenses LGPL-3.txt)
tm48_install_crlf_text(${PROJECT_SOURCE_DIR}/app/font/ARPHIC-LICENSE.txt licenses ARPHIC-LICENSE.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME tm48tool-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY tm48tool)
# One key for every version, so that an update finds the copy it replaces and its mode.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY tm48tool)
# The Start-menu entry and the last page's "run" start tm48tool.exe at the top of the folder;
# our template makes them, as CPack's own would look in bin\. The entry carries the name a user
# knows the tool by; the files keep their ASCII names.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_PACKAGE_NAME "${TM48_DISPLAY_NAME}")
set(CPACK_NSIS_DISPLAY_NAME "${TM48_DISPLAY_NAME}")
# For the installer's own version details (packaging/windows/NSIS.template.in).
set(CPACK_NSIS_TM48_COPYRIGHT "${TM48_COPYRIGHT}")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tm48tool.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/windows/tm48tool.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME tm48tool.exe)
set(CPACK_NSIS_URL_INFO_ABOUT "http://www.korvex.com")
# A 64-bit installer, like the programs (a 64-bit Windows without its 32-bit layer, as Wine
# from wine64 alone, runs it too). Our template (packaging/windows/NSIS.template.in) installs
# per user without administrator rights, or for all users; /S installs silently, with
# /CurrentUser or /AllUsers.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows ${CMAKE_MODULE_PATH})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/WindowsCPackOptions.cmake)
