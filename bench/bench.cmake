find_package(benchmark QUIET)
file(GLOB ZIRORE_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cc)
if(benchmark_FOUND AND ZIRORE_BENCH_SOURCES AND TARGET zirore_fixtures)
  add_executable(zirore_bench ${ZIRORE_BENCH_SOURCES})
  target_link_libraries(zirore_bench PRIVATE zirore_core zirore_fixtures benchmark::benchmark benchmark::benchmark_main zirore_warnings)
endif()
# Fills an exFAT volume that mkfs.exfat made with many files, for bench/report_exfat.sh.
if(TARGET zirore_fixtures)
  add_executable(zirore_make_exfat bench/make_exfat_volume.cc)
  target_link_libraries(zirore_make_exfat PRIVATE zirore_fixtures zirore_warnings)
endif()
# Writes the volume fuzzer's inputs out as images, for bench/same_answers.sh.
if(TARGET zirore_fixtures)
  add_executable(zirore_write_volume_inputs bench/write_volume_inputs.cc fuzz/volume_input.cc
    fuzz/seed_volumes.cc)
  target_link_libraries(zirore_write_volume_inputs PRIVATE zirore_core zirore_fixtures zirore_warnings)
endif()
