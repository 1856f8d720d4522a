# What a release ships of a Windows module: a version resource made from the
# project's version, and the module's debug information beside it rather than
# inside it, for the symbols archive: a PDB for modules that lld-link links,
# a .debug file named by the module's debug link for those of mingw-w64.
set(VERSION_INFO_DIR ${CMAKE_BINARY_DIR}/version-info)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_info.rc.in ${VERSION_INFO_DIR}/version_info.rc @ONLY)
add_library(version_info INTERFACE)
target_include_directories(version_info INTERFACE ${VERSION_INFO_DIR})

# shipped_module(target RESOURCE file.rc): file.rc, which includes
# version_info.rc, becomes part of the target, and the target's symbols go
# beside it.
function(shipped_module target)
  cmake_parse_arguments(ARG "" "RESOURCE" "" ${ARGN})
  target_sources(${target} PRIVATE ${ARG_RESOURCE})
  target_link_libraries(${target} PRIVATE version_info)
  # The resource compilers do not report the files that a resource includes.
  set_property(SOURCE ${ARG_RESOURCE} APPEND PROPERTY OBJECT_DEPENDS ${VERSION_INFO_DIR}/version_info.rc)
  if(VITREL_MSVC_ABI)
    # The module names its PDB without the build's folder.
    target_link_options(${target} PRIVATE -Wl,/debug -Wl,/pdbaltpath:%_PDB%)
  else()
    set(module $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${module} ${module}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${module}.debug ${module}
      VERBATIM)
  endif()
endfunction()
