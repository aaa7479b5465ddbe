cmake_minimum_required(VERSION 3.22)
# Installs the build into a scratch prefix and checks that everything a desktop needs is
# there. Run with -DBUILD_DIR=... -DSCRATCH=... -DAPPSTREAM_ID=... -P CheckInstallTree.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  bin/quorvane
  bin/quorvane-check
  share/applications/quorvane.desktop
  share/mime/packages/quorvane.xml
  share/metainfo/${APPSTREAM_ID}.metainfo.xml
  share/man/man1/quorvane.1
  share/man/man1/quorvane-check.1
  share/icons/hicolor/scalable/apps/quorvane.svg)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/quorvane.png)
endforeach()

set(missing "")
foreach(f IN LISTS expected)
  if(NOT EXISTS ${SCRATCH}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from the install tree: ${missing}")
endif()

# Nothing else: a file installed by mistake shows up here.
file(GLOB_RECURSE installed RELATIVE ${SCRATCH} ${SCRATCH}/*)
foreach(f IN LISTS installed)
  if(NOT f IN_LIST expected)
    list(APPEND unexpected ${f})
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "unexpected in the install tree: ${unexpected}")
endif()

# Both installed programs run (--version needs no display).
foreach(program quorvane quorvane-check)
  execute_process(COMMAND ${SCRATCH}/bin/${program} --version
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "^${program} ")
    message(FATAL_ERROR "bin/${program} --version: ${result} ${out} ${err}")
  endif()
endforeach()

# The man pages carry the version, not the placeholder.
file(READ ${SCRATCH}/share/man/man1/quorvane.1 page)
if(page MATCHES "@PROJECT_VERSION@")
  message(FATAL_ERROR "quorvane.1 still holds @PROJECT_VERSION@")
endif()

# The desktop entry's icon and the metainfo's launchable name the installed files.
file(READ ${SCRATCH}/share/applications/quorvane.desktop entry)
if(NOT entry MATCHES "\nIcon=quorvane\n" OR NOT entry MATCHES "\nExec=quorvane ")
  message(FATAL_ERROR "the desktop entry does not start the installed program with its icon")
endif()
file(READ ${SCRATCH}/share/metainfo/${APPSTREAM_ID}.metainfo.xml meta)
if(NOT meta MATCHES "<launchable type=\"desktop-id\">quorvane.desktop</launchable>")
  message(FATAL_ERROR "the metainfo does not launch quorvane.desktop")
endif()
message(STATUS "install tree complete: ${SCRATCH}")
