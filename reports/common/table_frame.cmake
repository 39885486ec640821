# What the table report frame (table_frame*.h, header-only templates) needs
# from the platform: the report core, the host's calls and the dialog
# element creators of the options sheet.
list(APPEND KV_REPORTS_COMMON_LIBS kvreportcore kvhost_platform kvpropdlg)
