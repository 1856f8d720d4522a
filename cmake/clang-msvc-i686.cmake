# Cross build for 32-bit Windows in Microsoft's C++ object model: clang in
# Microsoft mode, lld-link, llvm-rc, with the Windows and msvcrt headers and
# import libraries of Debian's libwine-dev:i386. Modules use the system
# msvcrt.dll; the few start-up pieces that Microsoft's static runtime would add
# come from msvc_runtime/. No C++ library: header-only language support only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VITREL_MSVC_ABI ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-ar)
set(CMAKE_MT llvm-mt)

set(WINE_INCLUDE_DIR /usr/include/wine/wine)
set(WINE_IMPORT_LIB_DIR /usr/lib/i386-linux-gnu/wine/i386-windows)
execute_process(COMMAND clang -print-resource-dir OUTPUT_VARIABLE clang_resource_dir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(msvc_prelude "${CMAKE_CURRENT_LIST_DIR}/../msvc_runtime/prelude.h" ABSOLUTE)

# Wine's msvcrt and Windows headers, then clang's own (intrinsics, stdint.h);
# _MSVCR_VER=0 selects the declarations of msvcrt.dll rather than ucrtbase.dll,
# WINE_UNICODE_NATIVE makes WCHAR wchar_t as with Microsoft's compiler.
# SSE2 arithmetic as in the other Windows build (this target already takes a
# 4-byte-aligned stack from its callers and realigns only where it must); no
# exceptions (nothing may be
# thrown to a host), no thread-safe statics (their helpers live in the static
# runtime), no sized deallocation (msvcrt.dll has no such operator delete).
set(msvc_flags "-Wno-unused-command-line-argument -nostdinc -isystem ${WINE_INCLUDE_DIR}/msvcrt -isystem ${WINE_INCLUDE_DIR}/windows -isystem ${clang_resource_dir}/include -include ${msvc_prelude} -D_MSVCR_VER=0 -DWINE_UNICODE_NATIVE -msse2")
set(CMAKE_C_FLAGS_INIT "${msvc_flags}")
set(CMAKE_CXX_FLAGS_INIT "${msvc_flags} -fno-exceptions -fno-threadsafe-statics -fno-sized-deallocation")
set(CMAKE_RC_FLAGS_INIT "-I ${WINE_INCLUDE_DIR}/windows -I ${WINE_INCLUDE_DIR}/msvcrt")

# The modules name their own libraries and entry points; Windows XP's loader
# takes subsystem version 5.01.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-fuse-ld=lld-link -nostdlib -Wl,/nodefaultlib -Wl,/opt:ref -Wl,/incremental:no -Xlinker /subsystem:windows,5.01")
endforeach()
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "")
