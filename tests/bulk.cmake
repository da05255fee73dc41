# Rows in bulk: reading a copied range or a CSV file, and the window's paste, import and undo
# of Delete.
kxtrm_add_test(tst_bulkrows tst_bulkrows.cpp LIBS kxtrm_commands)
kxtrm_add_test(tst_bulkactions tst_bulkactions.cpp LIBS kxtrm_app)
