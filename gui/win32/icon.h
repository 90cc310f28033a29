#ifndef BOBINALIX_GUI_WIN32_ICON_H
#define BOBINALIX_GUI_WIN32_ICON_H

/* The resource id of the program's icon: bobinalix.ico, drawn from
   packaging/bobinalix.svg at the build. The first icon of the .exe, so the
   one Windows shows for the file. A plain #define, so the resource compiler
   reads this header too. */
#define IDI_BOBINALIX 1

#endif
