# The Debian package, made by `cpack -G DEB` in a build directory: the four
# programs (stripped), their manual pages, the fax server setting (a
# conffile), the README and a worked example setup for each fax server, the
# copyright file made from LICENSE, the changelog and the lintian overrides.
set(CPACK_PACKAGE_NAME meridox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the meridox developers")
set(CPACK_PACKAGE_CONTACT "the meridox developers <meridox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "forward or hold a fax that BGFAX has just received")
set(CPACK_PACKAGE_DESCRIPTION
    "meridox runs once after each fax reception. It reads the receive-status\n"
    "file that BGFAX wrote, looks the sender up in a hold list, and either\n"
    "holds the fax or has BGFAX forward it to a configured destination,\n"
    "logging the outcome and telling the calling script through its exit\n"
    "status. meridox-check shows how a run would read a setup.\n"
    "With a Linux fax server, meridox-receive is the hook HylaFAX or mgetty-fax\n"
    "runs for each received fax, and BGFAX hands a forwarded fax back to it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Static programs: nothing to depend on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
# The two fax servers the hook and BGFAX speak to; they conflict, so neither is required.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hylafax-server, hylafax-client, mgetty-fax")
# The fax server setting is the operator's: dpkg keeps an edited one on an
# upgrade and removes it only on --purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The setting goes to /etc, outside the prefix: installed under DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_MERIDOX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_MERIDOX_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-staging.cmake)
include(CPack)
