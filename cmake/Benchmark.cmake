# add_benchmark(name SOURCES ... [LIBS ...]): a benchmark program written against
# Google Benchmark. Natively it links Debian's library; in the cross build it
# links the small implementation in bench/support/win32 and runs under Wine
# (build/win32/wine-run build/win32/bin/NAME.exe).
if(CMAKE_CROSSCOMPILING)
  add_library(win32_benchmark STATIC ${PROJECT_SOURCE_DIR}/bench/support/win32/benchmark_main.cpp)
  target_include_directories(win32_benchmark PUBLIC ${PROJECT_SOURCE_DIR}/bench/support/win32)
else()
  find_package(benchmark REQUIRED)
endif()

function(add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
  if(CMAKE_CROSSCOMPILING)
    target_link_libraries(${name} PRIVATE win32_benchmark)
  else()
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
endfunction()
