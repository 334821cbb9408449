// The program's entry: runs the application object theApp.
#include "app/ml_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return AfxWinMain(theApp); }
