// Build-time settings of the Installer (CMake cache values, see Installer/CMakeLists.txt).
#pragma once

#ifndef QANVIS_UPDATE_SERVER
#define QANVIS_UPDATE_SERVER "http://update.qanvisng.invalid/"
#endif
#ifndef QANVIS_UPDATE_COUNTER
#define QANVIS_UPDATE_COUNTER "http://update.qanvisng.invalid/classes/instincrement.php"
#endif
// The program's download server of the build; when set, the Installer's server too.
#ifndef QANVIS_INSTALLER_DOWNLOAD_SERVER
#define QANVIS_INSTALLER_DOWNLOAD_SERVER ""
#endif
// The Debian package that installs the main program: it stands where the product's component
// code stood, and its name in braces is the product code.
#ifndef QANVIS_PRODUCT_PACKAGE
#define QANVIS_PRODUCT_PACKAGE "qanvisng-hd"
#endif
// The publisher's public key (PEM, Ed25519) that downloaded packages must be signed with.
#ifndef QANVIS_PACKAGE_KEY
#define QANVIS_PACKAGE_KEY "/usr/share/qanvisng-hd/package-key.pem"
#endif
// The version of the package this Installer came with: the installed version it compares with.
#ifndef QANVIS_PACKAGE_VERSION
#define QANVIS_PACKAGE_VERSION "1.0.0Final"
#endif
// The folder of the package step's log: root's own, so that nobody else can plant a name there.
#ifndef QANVIS_LOG_FOLDER
#define QANVIS_LOG_FOLDER "/var/log/qanvisng-hd/"
#endif
