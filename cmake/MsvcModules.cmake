# The modules built in Microsoft's object model (toolchain clang-msvc-i686):
# short-import libraries for the Windows DLLs, made from Wine's import
# libraries, the start-up pieces of msvc_runtime/, and msvc_module(), which
# makes a target a DLL of this kind.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
find_program(LLVM_NM NAMES llvm-nm llvm-nm-14 REQUIRED)

set(import_library_dir ${CMAKE_BINARY_DIR}/import-libraries)
set(runtime_dir ${PROJECT_SOURCE_DIR}/msvc_runtime)
# msvcrt.dll's atexit is left out of Wine's import library.
set(msvcrt_extra_exports atexit)

foreach(dll kernel32 user32 gdi32 msvcrt)
  set(def ${import_library_dir}/${dll}.def)
  set(lib ${import_library_dir}/${dll}.lib)
  set(extra)
  if(dll STREQUAL "msvcrt")
    set(extra ${msvcrt_extra_exports})
  endif()
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${import_library_dir}
    COMMAND ${CMAKE_COMMAND} -E env LLVM_NM=${LLVM_NM}
            ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/import_def.py ${WINE_IMPORT_LIB_DIR}/lib${dll}.a ${dll}.dll ${def} ${extra}
    COMMAND ${LLVM_DLLTOOL} -m i386 -k -d ${def} -l ${lib}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/import_def.py ${WINE_IMPORT_LIB_DIR}/lib${dll}.a
    VERBATIM)
  add_custom_target(import_${dll} DEPENDS ${lib})
  add_library(system_${dll} INTERFACE)
  target_link_libraries(system_${dll} INTERFACE ${lib})
  add_dependencies(system_${dll} import_${dll})
endforeach()

add_library(msvc_dll_runtime OBJECT
  ${runtime_dir}/dll_start.c ${runtime_dir}/module_pieces.c ${runtime_dir}/operator_new.cpp
  ${runtime_dir}/stack_probe.c)

# msvc_module(target [SYSTEM dll ...]): a DLL with this runtime's entry point
# and stack probe, linked against msvcrt.dll and the named Windows DLLs.
function(msvc_module target)
  cmake_parse_arguments(ARG "" "" "SYSTEM" ${ARGN})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:msvc_dll_runtime>)
  target_link_options(${target} PRIVATE -Wl,/entry:_DllMainCRTStartup@12)
  foreach(dll msvcrt ${ARG_SYSTEM})
    target_link_libraries(${target} PRIVATE system_${dll})
    add_dependencies(${target} import_${dll})
  endforeach()
endfunction()
