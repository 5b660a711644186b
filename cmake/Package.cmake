# What a Linux installation carries beside the programs, the udev rule, the desktop entry and the
# icons (cmake/Install.cmake): the manual pages, the bash completion and the documentation; and the
# two Debian packages of all of it, made with CPack by scripts/package.sh from one build:
#   nqv-upload     component "console": the console program and all a headless station needs, no Qt
#   nqv-uploader   component "window": the window program and what the desktop learns of it; depends
#                  on nqv-upload of the same version
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(GNUInstallDirs)

set(NQV_PACKAGE_MAINTAINER "Vantrel <nqv-uploader@vantrel.invalid>" CACHE STRING
    "Maintainer field of the Debian package: name <address>")

set(shareDir "${PROJECT_BINARY_DIR}/share")
# Each package has a documentation folder of its own, with the copyright and the changelog; the
# README, its pictures and the example go with the console program, which every installation has.
set(docDir "${CMAKE_INSTALL_DATADIR}/doc/nqv-upload")
set(windowDocDir "${CMAKE_INSTALL_DATADIR}/doc/nqv-uploader")
find_program(NQV_GZIP gzip REQUIRED)

# Debian wants manual pages and the changelog gzipped, without a time stamp or a name inside (-n),
# so that two builds of the same sources give the same package.
function(nqv_gzipped input output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${input}" "${output}.tmp"
    COMMAND "${NQV_GZIP}" -9nf "${output}.tmp"
    COMMAND "${CMAKE_COMMAND}" -E rename "${output}.tmp.gz" "${output}"
    DEPENDS "${input}" VERBATIM)
endfunction()

# --- manual pages: the version is put in when configuring --------------------------------------
set(manPages "")
set(pages nqv-upload)
if(NQV_BUILD_GUI)
  list(APPEND pages nqv-uploader)
endif()
foreach(page IN LISTS pages)
  configure_file("${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in" "${shareDir}/man/${page}.1" @ONLY)
  nqv_gzipped("${shareDir}/man/${page}.1" "${shareDir}/man/${page}.1.gz")
  list(APPEND manPages "${shareDir}/man/${page}.1.gz")
endforeach()
install(FILES "${shareDir}/man/nqv-upload.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT console)
if(NQV_BUILD_GUI)
  install(FILES "${shareDir}/man/nqv-uploader.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT window)
endif()

# --- bash completion ----------------------------------------------------------------------------
install(FILES "${PROJECT_SOURCE_DIR}/resources/linux/nqv-upload.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME nqv-upload COMPONENT console)
if(NQV_BUILD_GUI)
  # bash-completion loads a command's completion from the file of its name.
  install(FILES "${PROJECT_SOURCE_DIR}/resources/linux/nqv-upload.bash"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME nqv-uploader
          COMPONENT window)
endif()

# --- documentation ------------------------------------------------------------------------------
# The changelog of a package: one entry for this build, dated by its commit when there is one.
set(changeDate "")
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cD WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE changeDate OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT changeDate)
  string(TIMESTAMP changeDate "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
file(CONFIGURE OUTPUT "${shareDir}/doc/changelog" CONTENT
"${PROJECT_NAME} (${NQV_VERSION_STRING}) unstable; urgency=medium

  * Built from the sources of version ${NQV_VERSION_STRING}.

 -- ${NQV_PACKAGE_MAINTAINER}  ${changeDate}
")
nqv_gzipped("${shareDir}/doc/changelog" "${shareDir}/doc/changelog.gz")
# Documentation over 4 kB is gzipped too; the example stays as it is, for the programs to read.
nqv_gzipped("${PROJECT_SOURCE_DIR}/README.md" "${shareDir}/doc/README.md.gz")

add_custom_target(nqv_share_files ALL DEPENDS ${manPages} "${shareDir}/doc/changelog.gz" "${shareDir}/doc/README.md.gz")

set(packageDocs "${PROJECT_SOURCE_DIR}/resources/linux/debian/copyright" "${shareDir}/doc/changelog.gz")
install(FILES ${packageDocs} "${shareDir}/doc/README.md.gz" DESTINATION "${docDir}" COMPONENT console)
if(NQV_BUILD_GUI)
  install(FILES ${packageDocs} DESTINATION "${windowDocDir}" COMPONENT window)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/examples/firmware.hex" DESTINATION "${docDir}/examples" COMPONENT console)
# The README's pictures, where its links look for them: all it links, the Windows window's too.
install(FILES "${PROJECT_SOURCE_DIR}/docs/screenshot-connected.png" "${PROJECT_SOURCE_DIR}/docs/screenshot-finished.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-connected.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-finished.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-150.png" "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-150.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-station.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-station.png"
        DESTINATION "${docDir}/docs" COMPONENT console)

# --- AppStream: what software centres show of the window ----------------------------------------
# The identifier never changes once published. Software centres fetch the screenshots from the web:
# docs/screenshot-finished.png and docs/screenshot-connected.png are to be published under
# NQV_HOMEPAGE.
set(NQV_APPSTREAM_ID "com.vantrel.nqv_uploader")
set(NQV_HOMEPAGE "https://vantrel.invalid/nqv-uploader" CACHE STRING
    "The program's web page, under which the screenshots of the metainfo file are published")
if(NQV_BUILD_GUI)
  # The date of the commit built (UTC), so that two builds of it say the same.
  set(NQV_RELEASE_DATE "")
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${GIT_EXECUTABLE}" log -1
                            --date=format-local:%Y-%m-%d --format=%cd
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE NQV_RELEASE_DATE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT NQV_RELEASE_DATE)
    string(TIMESTAMP NQV_RELEASE_DATE "%Y-%m-%d" UTC)
  endif()
  set(NQV_METAINFO "${shareDir}/metainfo/${NQV_APPSTREAM_ID}.metainfo.xml")
  configure_file("${PROJECT_SOURCE_DIR}/resources/linux/nqv-uploader.metainfo.xml.in" "${NQV_METAINFO}" @ONLY)
  install(FILES "${NQV_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT window)
endif()

# --- the Debian packages ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${NQV_VERSION_STRING}")
set(CPACK_PACKAGE_CONTACT "${NQV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_HOMEPAGE_URL "${NQV_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL console)
if(NQV_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # <package>_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SOURCE "${PROJECT_NAME}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt and C++ run-time libraries, worked out by dpkg-shlibdeps from each package's program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The summary line first, then the text wrapped for an 80-column terminal.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME nqv-upload)
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION "install firmware into NQV machines over USB (console program)
Installs new firmware into an NQV machine through the machine's FTDI
USB-serial converter (driven by the kernel's ftdi_sio driver): brings the
machine into its loader, sends the support program, reads the hardware
version, sends the firmware with every byte echoed and compared, and reports
the machine's verdict.
.
This package holds the console program nqv-upload for scripts and production
stations (one machine, or every attached machine at once), a udev rule that
gives the machine's port to the dialout group, and a simulated machine to try
everything without hardware. It needs no graphical libraries; the window
program is in the package nqv-uploader.")
# The files that the single package of earlier versions held are this one's now.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_BREAKS "nqv-uploader (<< ${NQV_VERSION_STRING})")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_REPLACES "nqv-uploader (<< ${NQV_VERSION_STRING})")
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/debian/postinst" "${PROJECT_BINARY_DIR}/debian/postinst"
               COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/debian/postrm" "${PROJECT_BINARY_DIR}/debian/postrm"
               COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
# The udev rule is the console package's: so are the scripts that make udev read it.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/postinst;${PROJECT_BINARY_DIR}/debian/postrm")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME nqv-uploader)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "install firmware into NQV machines over USB (window program)
Installs new firmware into an NQV machine through the machine's FTDI
USB-serial converter: connect the machine and press the one button.
.
This package holds the window program nqv-uploader, with its desktop entry,
the file type of .hex that it opens, and what software centres show of it.
The console program and the udev rule are in the package nqv-upload.")
set(CPACK_COMPONENT_WINDOW_DEPENDS console)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON) # nqv-upload (= <version>)
# The window's captions are sized for Liberation Sans Narrow; other faces are wider.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
