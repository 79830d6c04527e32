# The suite's Debian package (`cmake --build build --target package`), named by the update rule:
# "<product><platform>_<version>_<language><extension>", e.g. "QanvisNG HDx86_1.0.0Final_en-us.deb".
# With QANVIS_PACKAGE_SIGNING_KEY set (an Ed25519 private key in PEM), the package is signed:
# "<package>.sig" beside it holds the raw 64-byte signature, and the package carries the public
# key where the Installer looks for it (QANVIS_PACKAGE_KEY).
# QANVIS_PACKAGE_VERSION and QANVIS_PACKAGE_LANGUAGE are set in the top CMakeLists.txt (the program
# compares its own version with the update server's packages).
set(QANVIS_PACKAGE_SIGNING_KEY "" CACHE FILEPATH "Ed25519 private key (PEM) that signs the package; empty: unsigned")

find_program(QANVIS_OPENSSL openssl)
if(QANVIS_PACKAGE_SIGNING_KEY)
  if(NOT QANVIS_OPENSSL)
    message(FATAL_ERROR "QANVIS_PACKAGE_SIGNING_KEY needs openssl")
  endif()
  set(_public ${CMAKE_BINARY_DIR}/package-key.pem)
  execute_process(COMMAND ${QANVIS_OPENSSL} pkey -in ${QANVIS_PACKAGE_SIGNING_KEY} -pubout -out ${_public}
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "QANVIS_PACKAGE_SIGNING_KEY: no public key from ${QANVIS_PACKAGE_SIGNING_KEY}: ${_err}")
  endif()
  get_filename_component(_keydir ${QANVIS_PACKAGE_KEY} DIRECTORY)
  get_filename_component(_keyname ${QANVIS_PACKAGE_KEY} NAME)
  string(REGEX REPLACE "^${QANVIS_PACKAGE_PREFIX}/" "" _keydir "${_keydir}")
  install(FILES ${_public} DESTINATION ${_keydir} RENAME ${_keyname})
endif()

# The launcher on the path.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
file(CREATE_LINK ../${QANVIS_INSTALL_LIBDIR}/qanvisng-installer ${CMAKE_BINARY_DIR}/package/qanvisng-installer SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/qanvisng-installer DESTINATION bin)

# The program on the path, in the desktop's menus with its icon, and the copyright file.
file(CREATE_LINK ../${QANVIS_INSTALL_LIBDIR}/QanvisNG ${CMAKE_BINARY_DIR}/package/qanvisng SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/qanvisng DESTINATION bin)
# The autostart entry the settings page writes starts "qanvisng" of the program's folder.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package/lib)
file(CREATE_LINK QanvisNG ${CMAKE_BINARY_DIR}/package/lib/qanvisng SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/lib/qanvisng DESTINATION ${QANVIS_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/qanvisng-hd.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/Qanvis_NG/MainFrame/res/icon_128.png DESTINATION share/icons/hicolor/32x32/apps
  RENAME qanvisng-hd.png)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright DESTINATION share/doc/${QANVIS_PRODUCT_PACKAGE})

# The install step grants the program the wake-alarm capability (wake timers for recordings).
set(QANVIS_PROGRAM_PATH ${QANVIS_PACKAGE_PREFIX}/${QANVIS_INSTALL_LIBDIR}/QanvisNG)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/postinst.in ${CMAKE_BINARY_DIR}/package/postinst @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/package/postinst PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The update's polkit action: the password prompt names the program's update and asks for the
# administrator; it names the package program alone (the Installer runs as the user), without
# the display.
set(QANVIS_POLKIT_ACTION "net.qanvisng.hd.update")
set(QANVIS_POLKIT_REMOVE_ACTION "net.qanvisng.hd.remove")
set(QANVIS_PACKAGE_PROGRAM_PATH ${QANVIS_PACKAGE_PREFIX}/bin/qanvisng-pkg)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/qanvisng-hd-update.policy.in
  ${CMAKE_BINARY_DIR}/package/${QANVIS_POLKIT_ACTION}.policy @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${QANVIS_POLKIT_ACTION}.policy DESTINATION share/polkit-1/actions)

# Purging removes the Installer's log folder and what is left in the package program's work folder.
set(QANVIS_LOG_FOLDER /var/log/qanvisng-hd)
set(QANVIS_WORK_FOLDER /var/lib/qanvisng-hd)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/postrm.in ${CMAKE_BINARY_DIR}/package/postrm @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/package/postrm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The ribbon's icons come from the Breeze icon theme, drawn through Qt's SVG icon engine (the
# package depends on both).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QANVIS_PRODUCT_PACKAGE})
set(CPACK_PACKAGE_VENDOR "QanvisNG")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QanvisNG HD: the PC as the companion of a satellite receiver")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QANVIS_PACKAGE_PREFIX})
set(CPACK_PACKAGE_FILE_NAME "QanvisNG HDx86_${QANVIS_PACKAGE_VERSION}_${QANVIS_PACKAGE_LANGUAGE}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${QANVIS_PACKAGE_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QanvisNG developers <qanvisng@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/postinst ${CMAKE_BINARY_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(QANVIS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QANVIS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dpkg, breeze-icon-theme, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, pkexec")
# After the package is written: the extension of the build, and the signature.
set(QANVIS_PACKAGE_POST ${CMAKE_BINARY_DIR}/package/post-package.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/post-package.cmake.in ${QANVIS_PACKAGE_POST} @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${QANVIS_PACKAGE_POST})
include(CPack)
