# The Debian package: one package, `vamora`, of everything installed above. Its library
# dependencies are computed by dpkg-shlibdeps from what the installed executables link; what they
# need at run time without linking it (the compositor, the fonts, adduser for the kiosk user) is
# named here. Debian 12's cage will not start without the Xwayland binary, although it starts the
# X server only when an X client connects, which the program never is there. cage takes the seat
# through logind: pam_systemd (libpam-systemd, with the D-Bus system bus it needs) makes the unit's
# logind session, and logind lets a user that is not root activate that session only when polkit
# says yes, which polkitd does for the active local session on tty1. udev lists the screen and the
# input devices for wlroots and libinput. Avahi answers for the device's name (NAME.local) and
# publishes the studio; libnss-mdns lets the device look such names up too; openssl makes the
# studio's certificate.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vamora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vamora")
set(CPACK_PACKAGE_CONTACT ${VAMORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen picture suggestion program for visual support")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vamora shows a title photo, then activity photos with short captions one at a
time in a random order, repeats recorded sounds on timers, and holds the device
in a kiosk state while it runs. A caregiver prepares its content folder.
.
The package carries a systemd unit, vamora-kiosk, that runs the program full
screen under the cage compositor on the first virtual terminal as the system
user vamora, and the caregivers' web page, vamora-studio, on port 8443. Until a
phone is paired, the device shows a setup screen with a QR code that pairs the
phone with the web page; the device is found on the network as
vamora-XXXX.local.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, cage, xwayland, fonts-liberation, libpam-systemd, polkitd, udev, avahi-daemon, libnss-mdns, openssl")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${gen}/debian/postinst ${gen}/debian/prerm ${gen}/debian/postrm ${gen}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
