// Resource and command identifiers of the program: the one place the resources' are
// defined, with the framework's and the view's commands. Used by the resource script,
// the C++ code and the tests alike.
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

// The program's own commands, which the view handles
#include "docview/commands.h"
