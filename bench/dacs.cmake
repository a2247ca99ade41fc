# Throughput of the DAC plug-ins to their test receivers on loopback (Google Benchmark).
include_guard(GLOBAL)
find_package(benchmark REQUIRED)
if(NOT TARGET corva_dac_common)
  include(${CMAKE_SOURCE_DIR}/plugins/dacs.cmake)
endif()
add_executable(corva_bench_dacs ${CMAKE_CURRENT_LIST_DIR}/dacs/DacBench.cpp)
target_link_libraries(corva_bench_dacs PRIVATE corva_helios corva_playback benchmark::benchmark ${CMAKE_DL_LIBS}
  Threads::Threads)
find_package(GTest QUIET) # the fakes' header pulls in gtest's declarations
if(TARGET GTest::gtest)
  target_include_directories(corva_bench_dacs PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_INCLUDE_DIRECTORIES>)
endif()
target_compile_definitions(corva_bench_dacs PRIVATE CORVA_DAC_PLUGIN_DIR="${CMAKE_BINARY_DIR}/plugins")
foreach(plugin corva_plugin_idn corva_plugin_etherdream)
  add_dependencies(corva_bench_dacs ${plugin})
endforeach()
