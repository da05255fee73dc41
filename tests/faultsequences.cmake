# Seeded sequences of the clerk's commands with faults between them, checked against what the
# clerk was told. A short run by default; KXTRM_FAULTSEQ_SEQUENCES=N runs N sequences per
# backend, KXTRM_FAULTSEQ_SEED=S replays one (KXTRM_FAULTSEQ_STEPS, commands per sequence).
# It restarts a PostgreSQL server of its own, so it runs beside the other tests.
kxtrm_add_test(tst_faultsequences tst_faultsequences.cpp
  support/ToldModel.h support/ToldModel.cpp
  support/PrivatePgServer.h support/PrivatePgServer.cpp
  LIBS kxtrm_app)
target_compile_definitions(tst_faultsequences PRIVATE KXTRM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_tests_properties(tst_faultsequences PROPERTIES TIMEOUT 14400)
