# Where an installation puts things (GNUInstallDirs: with the prefix /usr
# on Debian the library folder is the multiarch one, lib/<triplet>). The
# module and its key table share a folder of their own, since the module
# reads the table from beside itself.
include(GNUInstallDirs)
set(PROFILE_HANDLER_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/profile-handler)
set(PROFILE_HANDLER_INSTALL_FULL_MODULEDIR ${CMAKE_INSTALL_FULL_LIBDIR}/profile-handler)
set(PROFILE_HANDLER_MODULE_FILE profile_handler${CMAKE_SHARED_MODULE_SUFFIX})
