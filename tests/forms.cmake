kxtrm_add_test(tst_startup tst_startup.cpp LIBS kxtrm_app)
kxtrm_add_test(tst_maintenance tst_maintenance.cpp LIBS kxtrm_app)
kxtrm_add_test(tst_querydialog tst_querydialog.cpp LIBS kxtrm_app)

# Not a test: renders docs/screenshot.png.
add_executable(kxtrm-screenshot make_screenshot.cpp)
target_link_libraries(kxtrm-screenshot PRIVATE kxtrm_testsupport kxtrm_app)

# Copy, find and refresh of the list.
kxtrm_add_test(tst_listactions tst_listactions.cpp LIBS kxtrm_app)

# The window as the table's description gives it; the list's commands on a target of their own.
kxtrm_add_test(tst_listtarget tst_listtarget.cpp LIBS kxtrm_app)

# The folders the export dialogs open in; the folder chosen is remembered for the run.
kxtrm_add_test(tst_dialogfolders tst_dialogfolders.cpp LIBS kxtrm_app)

# Print and PDF of the list.
kxtrm_add_test(tst_listprint tst_listprint.cpp LIBS kxtrm_app Qt6::PrintSupport)

# What the grid, the CSV and the PDF show of a value; the window's room, kept widths and keys.
kxtrm_add_test(tst_gridview tst_gridview.cpp LIBS kxtrm_app)

# The exports and the printout to a disk that fills up (a small tmpfs, mounted where the tests
# run as root), and a bulk write the database refuses: no progress dialog outlives the work.
kxtrm_add_test(tst_exportfaults tst_exportfaults.cpp LIBS kxtrm_app Qt6::PrintSupport)

# What a Save waiting for another session's lock says while it waits.
kxtrm_add_test(tst_waitnote tst_waitnote.cpp LIBS kxtrm_app)
