# The Debian package of the notifier (scripts/package.sh builds it with
# KWILL_SELF_UPDATE=OFF: the package manager brings its updates).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kwillwatch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tavrel)
set(CPACK_PACKAGE_CONTACT "Tavrel <packages@tavrel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray notifier for a social stream")
# The summary above is the synopsis; this is the extended part.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kwillwatch shows the social service in an embedded browser, reloads your
stream every few minutes and tells you when the newest post or the
notification count changes: a desktop notification, an animated tray icon,
a flashing window and a line in its log. It lives in the notification area
and can start with your session.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavrel.invalid/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the libraries the binary links (Qt WebEngine's brings
# its helper process); the Wayland platform is a plugin, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Its icons are SVG, drawn by Qt's SVG plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
