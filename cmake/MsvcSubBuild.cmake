# util.dll, X_Vitrel.dll and FLT_Quadrel.dll are built in Microsoft's C++
# object model by a sub-build of this tree (toolchain clang-msvc-i686) that
# writes them into this build's bin/. The targets util, X_Vitrel and
# FLT_Quadrel stand for them here.
include(ExternalProject)

set(MSVC_MODULES_DIR ${CMAKE_BINARY_DIR}/msvc)
set(UTIL_DLL ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/util.dll)
set(X_VITREL_DLL ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/X_Vitrel.dll)
set(FLT_QUADREL_DLL ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/FLT_Quadrel.dll)
# The same plug-in built with two operations swapped, for the interface tests.
set(X_VITREL_SWAPPED_DLL ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/X_Vitrel_swapped.dll)

ExternalProject_Add(msvc_modules
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${MSVC_MODULES_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/clang-msvc-i686.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${UTIL_DLL} ${X_VITREL_DLL} ${X_VITREL_SWAPPED_DLL} ${FLT_QUADREL_DLL}
    ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vitrel_render_msvc.dll ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/deep_frame.dll
    ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quadrel_forms_msvc.dll
  USES_TERMINAL_BUILD ON)

add_custom_target(util DEPENDS msvc_modules)
add_custom_target(X_Vitrel DEPENDS msvc_modules)
add_custom_target(FLT_Quadrel DEPENDS msvc_modules)
