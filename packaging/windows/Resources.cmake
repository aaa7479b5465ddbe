# The icon and version resource of a Windows program, compiled by windres.
set(QUORVANE_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

# The .ico is made from the same PNGs the Linux desktop uses, so the two never differ.
set(QUORVANE_ICO ${CMAKE_BINARY_DIR}/packaging/windows/quorvane.ico)
set(_quorvane_ico_pngs)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND _quorvane_ico_pngs ${CMAKE_SOURCE_DIR}/packaging/icons/quorvane-${size}.png)
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${QUORVANE_ICO}
  COMMAND ${Python3_EXECUTABLE} ${QUORVANE_WINDOWS_DIR}/make-ico.py ${QUORVANE_ICO} ${_quorvane_ico_pngs}
  DEPENDS ${QUORVANE_WINDOWS_DIR}/make-ico.py ${_quorvane_ico_pngs}
  COMMENT "Making quorvane.ico")
add_custom_target(quorvane_ico DEPENDS ${QUORVANE_ICO})

function(quorvane_windows_resource target description file)
  set(QUORVANE_RC_DESCRIPTION "${description}")
  set(QUORVANE_RC_FILE "${file}")
  string(REPLACE "." "," QUORVANE_RC_VERSION_COMMAS "${PROJECT_VERSION}")
  set(QUORVANE_RC_ICON "${QUORVANE_ICO}")
  set(rc ${CMAKE_BINARY_DIR}/packaging/windows/${target}.rc)
  configure_file(${QUORVANE_WINDOWS_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QUORVANE_ICO})
  add_dependencies(${target} quorvane_ico)
endfunction()
