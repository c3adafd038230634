# The library of fuzz targets, shared by the fuzzers (CFX_FUZZ) and the regression test; whichever comes first
# defines it.
if(NOT TARGET cfx_fuzz_targets)
    add_library(cfx_fuzz_targets STATIC ${PROJECT_SOURCE_DIR}/fuzz/targets.cpp)
    target_include_directories(cfx_fuzz_targets PUBLIC ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_libraries(cfx_fuzz_targets PUBLIC cfx_sim cfx_update_tool)
endif()

# The fuzzers by name; each name is also the folder of its seeds and of its kept inputs.
set(CFX_FUZZ_TARGETS decoder language settings par_gen network snmp_trap update_job version compiler meters boot image)
