// Resource and command identifiers of the program: the one place they are defined.
// Used by the resource script, the C++ code and the tests alike.
#pragma once

// Resources
#define IDR_MAINFRAME 128          // menu, accelerators, icon, document-template string
#define IDI_SPARE 129              // second icon, used by no window
#define IDD_ABOUTBOX 100           // version-information dialog
#define IDD_SETTINGS 130           // plug-in directory dialog

// Controls
#define IDC_VERSION 1000
#define IDC_COPYRIGHT 1001
#define IDC_LINK 1002
#define IDC_SPI_DIR 1003

// The program's own commands
#define ID_DEMO_FIRE 32772
#define ID_DEMO_STOP 32773
#define ID_DEMO_RIPPLE 32774
#define ID_DEMO_TUNNEL 32775
#define ID_FILE_OPEN_PICTURE 32776
#define ID_SETTINGS_UNUSED 32777
#define ID_TOOLS_SETTINGS 32778
#define ID_FILE_RELOAD 32779
#define ID_FILE_NEXT 32780
#define ID_FILE_PREVIOUS 32781
#define ID_DEMO_LIFEGAME 32782

// The framework's standard commands and strings
#define ID_FILE_NEW 57600
#define ID_FILE_OPEN 57601
#define ID_FILE_SAVE 57603
#define ID_FILE_MRU_FILE1 57616
#define ID_EDIT_COPY 57634
#define ID_EDIT_CUT 57635
#define ID_EDIT_PASTE 57637
#define ID_EDIT_UNDO 57643
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_NEXT_PANE 57680
#define ID_PREV_PANE 57681
#define AFX_IDS_APP_TITLE 57344
#define AFX_IDS_IDLEMESSAGE 57345
#define AFX_IDS_UNTITLED 61443
#define AFX_IDP_FAILED_TO_CREATE_DOC 61700
#define AFX_IDW_STATUS_BAR 59393
#define AFX_IDW_PANE_FIRST 59648
