# The icon and version resource each Windows program carries: the product name, the file
# version from the project's, the copyright line, and the manifest
# (packaging/windows/app.manifest.in). The icon is the window icon's drawing, written
# by tools/screenshot's tm48icon into packaging/windows/tm48tool.ico.
set(TM48_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tm48tool.ico)

function(tm48_add_windows_resources target description)
    if(NOT WIN32)
        return()
    endif()
    set(TM48_RC_TARGET ${target})
    set(TM48_RC_FILE_NAME ${target}.exe)
    set(TM48_RC_DESCRIPTION "${description}")
    set(TM48_RC_VERSION_COMMAS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(TM48_RC_VERSION_DOTS
        "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(TM48_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest.in ${TM48_RC_MANIFEST}
                   @ONLY)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${TM48_RC_ICON} ${TM48_RC_MANIFEST})
endfunction()
