// Resource and command identifiers of the program: the one place they are defined.
// Used by the resource script, the C++ code and the tests alike.
#pragma once

// The framework's standard commands and strings, which the resources use too.
#include "framework/ids.h"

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
#define ID_VIEW_FIT_LARGE 32783
#define ID_VIEW_AUTO_ROTATE 32784
