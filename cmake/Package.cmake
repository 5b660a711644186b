# What a Linux installation carries beside the programs, the udev rule, the desktop entry and the
# icons (cmake/Install.cmake): the manual pages, the bash completion and the documentation; and the
# Debian package of all of it, made with CPack by scripts/package.sh.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(GNUInstallDirs)

set(NQV_PACKAGE_MAINTAINER "Vantrel <nqv-uploader@vantrel.invalid>" CACHE STRING
    "Maintainer field of the Debian package: name <address>")

set(shareDir "${PROJECT_BINARY_DIR}/share")
set(docDir "${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}")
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
install(FILES ${manPages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# --- bash completion ----------------------------------------------------------------------------
install(FILES "${PROJECT_SOURCE_DIR}/resources/linux/nqv-upload.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME nqv-upload)
if(NQV_BUILD_GUI)
  # bash-completion loads a command's completion from the file of its name.
  install(FILES "${PROJECT_SOURCE_DIR}/resources/linux/nqv-upload.bash"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME nqv-uploader)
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

add_custom_target(nqv_share_files ALL DEPENDS ${manPages} "${shareDir}/doc/changelog.gz")

install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/resources/linux/debian/copyright"
              "${shareDir}/doc/changelog.gz"
        DESTINATION "${docDir}")
install(FILES "${PROJECT_SOURCE_DIR}/examples/firmware.hex" DESTINATION "${docDir}/examples")
# The README's pictures, where its links look for them: all it links, the Windows window's too.
install(FILES "${PROJECT_SOURCE_DIR}/docs/screenshot-connected.png" "${PROJECT_SOURCE_DIR}/docs/screenshot-finished.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-connected.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-finished.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-150.png" "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-150.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-station.png"
              "${PROJECT_SOURCE_DIR}/docs/screenshot-win32-station.png"
        DESTINATION "${docDir}/docs")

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
  install(FILES "${NQV_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

# --- the Debian package -------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${NQV_VERSION_STRING}")
set(CPACK_PACKAGE_CONTACT "${NQV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # nqv-uploader_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt and C++ run-time libraries, worked out by dpkg-shlibdeps from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's captions are sized for Liberation Sans Narrow; other faces are wider.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install firmware into NQV machines over USB")
# Below the summary line, wrapped for an 80-column terminal.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Installs new firmware into an NQV machine through the machine's FTDI
USB-serial converter (driven by the kernel's ftdi_sio driver): brings the
machine into its loader, sends the support program, reads the hardware
version, sends the firmware with every byte echoed and compared, and reports
the machine's verdict.
.
The package holds the window program nqv-uploader, the console program
nqv-upload for scripts and production stations, a udev rule that gives the
machine's port to the dialout group, and a simulated machine to try
everything without hardware.")
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/debian/postinst" "${PROJECT_BINARY_DIR}/debian/postinst"
               COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/debian/postrm" "${PROJECT_BINARY_DIR}/debian/postrm"
               COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/postinst;${PROJECT_BINARY_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
