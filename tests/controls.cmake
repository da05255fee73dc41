kxtrm_add_test(tst_controls tst_controls.cpp LIBS kxtrm_controls)
