kxtrm_add_test(tst_startup tst_startup.cpp LIBS kxtrm_app)
kxtrm_add_test(tst_maintenance tst_maintenance.cpp LIBS kxtrm_app)
kxtrm_add_test(tst_querydialog tst_querydialog.cpp LIBS kxtrm_app)
