# What `cmake --install` puts in place under any prefix: the programs, the window
# module in their library folder, a man page per program (made from its --help at
# build time) and a desktop entry. `cpack` makes a Debian package of the same.

set(KOVEN_INSTALLED_PROGRAMS koven koven-vcr kovnew koven-dos koven-gamedata koven-odds)
# The man pages' NAME lines.
set(_about_koven "battle simulator for a DOS space-strategy game")
set(_about_koven-vcr "stand-in combat viewer, installed in a game directory as vcr.exe")
set(_about_kovnew "stand-in host program that koven puts in place of planets.exe")
set(_about_koven-gamedata "writes a sample game directory")
set(_about_koven-odds "fights one saved battle many times and reports the odds")
set(_about_koven-dos "runs a DOS program on koven's virtual PC")

find_program(KOVEN_HELP2MAN help2man)
if(NOT KOVEN_HELP2MAN)
    message(FATAL_ERROR "help2man is missing (it makes the man pages): install the Debian package help2man")
endif()
set(_man_dir ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${_man_dir})
set(_man_pages)
foreach(_p ${KOVEN_INSTALLED_PROGRAMS})
    set(_page ${_man_dir}/${_p}.1)
    # A clean environment: the programs read KOVEN_* variables even for --help.
    add_custom_command(OUTPUT ${_page}.gz
        COMMAND env -i PATH=/usr/bin:/bin ${KOVEN_HELP2MAN} --no-info --no-discard-stderr
            --section=1 --version-string=${PROJECT_VERSION} "--name=${_about_${_p}}"
            --output=${_page} $<TARGET_FILE:${_p}>
        COMMAND gzip -n -9 -f ${_page}
        DEPENDS ${_p}
        COMMENT "Making the man page of ${_p}" VERBATIM)
    list(APPEND _man_pages ${_page}.gz)
endforeach()
add_custom_target(koven-man-pages ALL DEPENDS ${_man_pages})

install(TARGETS ${KOVEN_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS koven-window LIBRARY DESTINATION ${KOVEN_MODULE_DIR})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/share/koven.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
# The runtime dependencies, as the Debian tools read them from the programs and
# the window module.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
