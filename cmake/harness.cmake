# Paths the tests need, in the form the test program itself can open: plain paths natively, Z: drive
# paths under wine. Link `vz_test_paths` to get them as compile definitions:
#   VESMIRA_FIXTURES_DIR  tests/fixtures (committed media)
#   VESMIRA_NATIVE_DIR    the native build tree (wine tests only; "" when not given)
set(VESMIRA_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures)

# vesmira_test_path(<var> <unix path>): <var> = the path as a test program opens it.
function(vesmira_test_path var path)
  if(VESMIRA_WINDOWS AND path)
    set(${var} "Z:${path}" PARENT_SCOPE)
  else()
    set(${var} "${path}" PARENT_SCOPE)
  endif()
endfunction()

vesmira_test_path(_vz_fixtures ${VESMIRA_FIXTURES_DIR})
add_library(vz_test_paths INTERFACE)
target_compile_definitions(vz_test_paths INTERFACE VESMIRA_FIXTURES_DIR="${_vz_fixtures}")
if(VESMIRA_WINDOWS)
  vesmira_test_path(_vz_native "${VESMIRA_NATIVE_DIR}")
  target_compile_definitions(vz_test_paths INTERFACE VESMIRA_NATIVE_DIR="${_vz_native}")
endif()

# Wine builtin test DLLs and their Linux halves (the xvidcore bridge) land here, as
# i386-windows/X.dll and i386-unix/X.so; tools/wine-run points WINEDLLPATH at it.
set(VESMIRA_BRIDGE_DIR ${CMAKE_BINARY_DIR}/bridge)

# Every test program of the cross build runs under wine in the project's private prefix.
if(VESMIRA_WINDOWS)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-run --build-dir ${CMAKE_BINARY_DIR})
endif()
