# What goes into the system beside the two programs (which install themselves): the udev rule that
# lets the dialout group use the machine's converter (with the console program, component "console"),
# and the window program's desktop entry, the file type it opens, and its icon (component "window").
include(GNUInstallDirs)

# udev reads /usr/lib/udev/rules.d and /usr/local/lib/udev/rules.d as well as /etc/udev/rules.d, so a
# path below the prefix works for both a package and "cmake --install" to /usr/local.
set(NQV_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule is installed (relative to the install prefix, or absolute)")
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/70-nqv-uploader.rules DESTINATION ${NQV_UDEV_RULES_DIR}
        COMPONENT console)

if(NQV_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/nqv-uploader.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  # The file type of .hex that the desktop entry opens; shared-mime-info has none of its own.
  install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/nqv-uploader-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME nqv-uploader.xml COMPONENT window)

  # The icon is looked at when installing, not when configuring, so that it is picked up as soon as it
  # is drawn. Desktops find it under pixmaps whatever its size; the hicolor theme only knows square
  # standard sizes, so it also goes there when it has one.
  set(icon ${PROJECT_SOURCE_DIR}/resources/icons/app.png)
  install(CODE "
    set(icon \"${icon}\")
    set(dataDir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_DATADIR}\")
      set(dataDir \"${CMAKE_INSTALL_DATADIR}\")
    endif()
    if(EXISTS \"\${icon}\")
      file(INSTALL DESTINATION \"\${dataDir}/pixmaps\" TYPE FILE RENAME nqv-uploader.png FILES \"\${icon}\")
      # PNG: width and height are the big-endian words at bytes 16 and 20.
      file(READ \"\${icon}\" header LIMIT 24 HEX)
      string(SUBSTRING \"\${header}\" 32 8 w)
      string(SUBSTRING \"\${header}\" 40 8 h)
      math(EXPR w \"0x\${w}\")
      math(EXPR h \"0x\${h}\")
      if(w EQUAL h AND w MATCHES \"^(16|22|24|32|48|64|96|128|256|512)\$\")
        file(INSTALL DESTINATION \"\${dataDir}/icons/hicolor/\${w}x\${h}/apps\" TYPE FILE RENAME nqv-uploader.png
             FILES \"\${icon}\")
      endif()
    else()
      message(STATUS \"No application icon yet (\${icon}); the desktop entry shows a generic one\")
    endif()
  " COMPONENT window)
endif()

# The same icon in the theme's other sizes, drawn from it by tools/draw-icons/app_icon_sizes.py.
if(NQV_BUILD_GUI)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT window FILES_MATCHING PATTERN "nqv-uploader.png")
endif()
