# The benchmark program on its smallest size: it must keep running and printing every case.
if(TARGET kxtrm-bench)
  add_test(NAME kxtrm_bench_quick
    COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/bench-quick.sh $<TARGET_FILE:kxtrm-bench>)
  set_tests_properties(kxtrm_bench_quick PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp"
    TIMEOUT 600)
endif()
