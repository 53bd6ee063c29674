#pragma once
// The program's own icon: measured points on a blue tile and the curve found through them,
// drawn at every size a window manager asks for, so that no size is a scaled copy of another.

#include <QIcon>

// The icon of every window of the program (the application's window icon).
QIcon programIcon();
