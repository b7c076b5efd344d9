# What `cmake --install` puts in place under any prefix: the player's programs in
# games/, kovnew (which no player starts) in libexec/koven/, the window and PNG
# modules in lib/games/koven/, a man page per program (made from its --help at build
# time, with the sections of share/man/), the licence, the changelog, the desktop
# entry with its icon and the type of a saved battle. `cpack` makes a Debian package of the same.

set(KOVEN_PLAYER_PROGRAMS koven koven-odds koven-gamedata koven-dos koven-vcr)
set(KOVEN_HELPER_PROGRAMS kovnew)
set(KOVEN_INSTALLED_PROGRAMS ${KOVEN_PLAYER_PROGRAMS} ${KOVEN_HELPER_PROGRAMS})
# The man pages' NAME lines.
set(_about_koven "battle simulator for a DOS space-strategy game")
set(_about_koven-vcr "stand-in combat viewer, installed in a game directory as vcr.exe")
set(_about_kovnew "stand-in host program that koven puts in place of planets.exe")
set(_about_koven-gamedata "writes a sample game directory")
set(_about_koven-odds "fights one saved battle many times and reports the odds")
set(_about_koven-dos "runs a DOS program on koven's virtual PC")
# The programs on the virtual PC share its variables.
set(_machine_programs koven koven-vcr koven-dos kovnew)

find_program(KOVEN_HELP2MAN help2man)
if(NOT KOVEN_HELP2MAN)
    message(FATAL_ERROR "help2man is missing (it makes the man pages): install the Debian package help2man")
endif()
# The player's programs are games, section 6 of the manual; so is the helper.
set(_man_section 6)
set(_man_dir ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${_man_dir})
set(_man_pages)
foreach(_p ${KOVEN_INSTALLED_PROGRAMS})
    set(_page ${_man_dir}/${_p}.${_man_section})
    set(_includes ${PROJECT_SOURCE_DIR}/share/man/${_p}.h2m)
    if(_p IN_LIST _machine_programs)
        list(APPEND _includes ${PROJECT_SOURCE_DIR}/share/man/machine.h2m)
    endif()
    list(TRANSFORM _includes PREPEND --include= OUTPUT_VARIABLE _include_options)
    # A clean environment: the programs read KOVEN_* variables even for --help.
    add_custom_command(OUTPUT ${_page}.gz
        COMMAND env -i PATH=/usr/bin:/bin ${KOVEN_HELP2MAN} --no-info --no-discard-stderr
            --section=${_man_section} --version-string=${PROJECT_VERSION}
            "--name=${_about_${_p}}" ${_include_options}
            --output=${_page} $<TARGET_FILE:${_p}>
        COMMAND gzip -n -9 -f ${_page}
        DEPENDS ${_p} ${_includes}
        COMMENT "Making the man page of ${_p}" VERBATIM)
    list(APPEND _man_pages ${_page}.gz)
endforeach()
add_custom_target(koven-man-pages ALL DEPENDS ${_man_pages})

# The changelog, compressed as Debian keeps it; its newest entry is this version's.
file(STRINGS ${PROJECT_SOURCE_DIR}/share/debian/changelog _newest LIMIT_COUNT 1)
if(NOT _newest MATCHES "^koven \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "share/debian/changelog begins \"${_newest}\": give version "
        "${PROJECT_VERSION} an entry of its own at its top")
endif()
set(_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
    COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/share/debian/changelog > ${_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/share/debian/changelog
    COMMENT "Compressing the changelog")
add_custom_target(koven-changelog ALL DEPENDS ${_changelog})

install(TARGETS ${KOVEN_PLAYER_PROGRAMS} RUNTIME DESTINATION ${KOVEN_INSTALL_GAMESDIR})
install(TARGETS ${KOVEN_HELPER_PROGRAMS} RUNTIME DESTINATION ${KOVEN_INSTALL_HELPERDIR})
install(TARGETS koven-window koven-png LIBRARY DESTINATION ${KOVEN_MODULE_DIR})
# Debian ships no .comment section (the compiler's name and version in each binary).
find_program(KOVEN_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(KOVEN_OBJCOPY)
    set(_binaries)
    foreach(_p ${KOVEN_PLAYER_PROGRAMS})
        list(APPEND _binaries ${KOVEN_INSTALL_GAMESDIR}/${_p})
    endforeach()
    foreach(_p ${KOVEN_HELPER_PROGRAMS})
        list(APPEND _binaries ${KOVEN_INSTALL_HELPERDIR}/${_p})
    endforeach()
    list(APPEND _binaries ${KOVEN_MODULE_DIR}/$<TARGET_FILE_NAME:koven-window>
        ${KOVEN_MODULE_DIR}/$<TARGET_FILE_NAME:koven-png>)
    install(CODE "
        foreach(_f ${_binaries})
            execute_process(COMMAND \"${KOVEN_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${_f}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()")
endif()
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_man_section})
install(FILES ${PROJECT_SOURCE_DIR}/share/koven.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(_size 48 128)
    install(FILES ${PROJECT_SOURCE_DIR}/share/icons/koven-${_size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME koven.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/share/koven-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME koven.xml)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/share/debian/copyright ${_changelog}
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/share/koven-odds.slurm DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME koven)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "koven maintainers <maintainers@koven.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "battle simulator for a DOS space-strategy game")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "koven sets up one battle of up to 50 ships, a planet and a starbase in a\n\
full-screen VGA program on a small virtual PC of its own, and fights it\n\
engagement by engagement through the game's combat viewer.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The runtime dependencies, as the Debian tools read them from the programs and
# the modules (libpng only through the PNG module).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
