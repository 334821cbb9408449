// The program's own command identifiers, handled by the view: the one place they are
// defined (the resource script and the tests have them through app/resource.h).
#pragma once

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
#define ID_VIEW_ZOOM_IN 32785
#define ID_VIEW_ZOOM_OUT 32786
#define ID_VIEW_ACTUAL_SIZE 32787
#define ID_VIEW_FIT 32788
#define ID_VIEW_FULL_SCREEN 32789
#define ID_VIEW_LEAVE_FULL_SCREEN 32790
#define ID_VIEW_KEEP_ZOOM 32791
