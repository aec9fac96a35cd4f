# The command-line tool, the manual pages, the bash completion, and the copyright and changelog
# files that a Debian package carries. Manual pages and the changelog are installed compressed
# with gzip -9n, so that the package is the same whoever builds it.
if(TARGET tm48ctl)
    install(TARGETS tm48ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# What `tm48ctl serve` runs, in the package's own folder: it is not run by hand.
if(TARGET tm48ctl-serve)
    install(TARGETS tm48ctl-serve RUNTIME DESTINATION ${TM48_SERVE_INSTALL_DIR})
endif()

if(NOT UNIX OR APPLE)
    return()
endif()

find_program(TM48_GZIP gzip REQUIRED)
set(tm48_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(tm48_compressed_dir ${CMAKE_CURRENT_BINARY_DIR}/compressed)

function(tm48_gzip source target)
    add_custom_command(OUTPUT ${target}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${tm48_compressed_dir}
        COMMAND ${TM48_GZIP} -9nc ${source} > ${target}
        DEPENDS ${source}
        VERBATIM)
endfunction()

set(tm48_compressed)
foreach(page tm48tool.1 tm48ctl.1)
    tm48_gzip(${tm48_packaging}/${page} ${tm48_compressed_dir}/${page}.gz)
    list(APPEND tm48_compressed ${tm48_compressed_dir}/${page}.gz)
endforeach()
tm48_gzip(${tm48_packaging}/changelog ${tm48_compressed_dir}/changelog.gz)
list(APPEND tm48_compressed ${tm48_compressed_dir}/changelog.gz)
add_custom_target(tm48_compressed_docs ALL DEPENDS ${tm48_compressed})

foreach(page tm48tool.1 tm48ctl.1)
    install(FILES ${tm48_compressed_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${tm48_packaging}/tm48ctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tm48ctl)
install(FILES ${tm48_packaging}/copyright ${tm48_compressed_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tm48tool)

# tm48ctl serve as a system service, off until enabled, and its config as the administrator's
# own file, which an upgrade leaves as it was edited (a conffile). Under the prefix /usr the
# config goes to /etc, as GNUInstallDirs has it; that is decided when installing, since CPack
# installs under a prefix of its own.
if(TM48_HAVE_SERVE)
    install(FILES ${tm48_packaging}/tm48-serve.service DESTINATION lib/systemd/system)
    install(CODE "set(TM48_SERVE_INI \"${tm48_packaging}/tm48-serve.ini\")")
    install(CODE [[
        if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
            set(TM48_SERVE_CONFIG_DIR "/etc/tm48")
        else()
            set(TM48_SERVE_CONFIG_DIR "${CMAKE_INSTALL_PREFIX}/etc/tm48")
        endif()
        file(INSTALL DESTINATION "${TM48_SERVE_CONFIG_DIR}" TYPE FILE RENAME serve.ini
             FILES "${TM48_SERVE_INI}")
    ]])
    # A site's Grafana dashboard and Prometheus alert rules for what serve exports, to import
    # and to list under rule_files (README, "Site monitoring").
    install(FILES ${tm48_packaging}/grafana/tm48-dashboard.json
            DESTINATION ${CMAKE_INSTALL_DATADIR}/tm48tool/grafana)
    install(FILES ${tm48_packaging}/prometheus/tm48-alerts.yml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/tm48tool/prometheus)
    set(tm48_conffiles ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles)
    file(WRITE ${tm48_conffiles} "/etc/tm48/serve.ini\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tm48_conffiles})
endif()
