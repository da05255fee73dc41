# The administrator's site check on healthy and broken databases.
kxtrm_add_test(tst_sitecheck tst_sitecheck.cpp LIBS kxtrm_sitecheck kxtrm_settings)
