# Stops and starts the shared PostgreSQL test server, so it runs alone.
kxtrm_add_test(tst_serverloss tst_serverloss.cpp LIBS kxtrm_app)
target_compile_definitions(tst_serverloss PRIVATE KXTRM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_tests_properties(tst_serverloss PROPERTIES RUN_SERIAL TRUE)

# The status bar's condition and the rows kept by a refresh that fails; it stops and freezes
# the shared test server, so it runs alone too.
kxtrm_add_test(tst_liststatus tst_liststatus.cpp LIBS kxtrm_app)
target_compile_definitions(tst_liststatus PRIVATE KXTRM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_tests_properties(tst_liststatus PROPERTIES RUN_SERIAL TRUE)
