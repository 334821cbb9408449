# Shared settings of the Wine helpers (sourced).
# Debian's `wine` wrapper picks the 32-bit loader, which these kernels refuse: call
# the 64-bit loader directly.
WINE=${MILARO_WINE:-/usr/lib/wine/wine64}
WINESERVER=${MILARO_WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The ANSI code page 932 of a Japanese system.
export LC_ALL=${MILARO_WINE_LOCALE:-ja_JP.UTF-8}
