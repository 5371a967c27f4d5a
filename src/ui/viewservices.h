#pragma once
// What every window may ask of the program without knowing the frame.

#include "platform/win/win.h"

#include <QPoint>

class QMenu;
class QWidget;

// Lets paint and posted messages through during a long load, never user
// input, so nothing can re-enter the load.
void PumpMessages();
// Help by context id; says once that no help file is configured.
void WinHelp(DWORD id, UINT command = 1 /*HELP_CONTEXT*/);
// A context menu; (-1,-1) means "from the keyboard" and opens at the
// cursor, 5 pixels right and down.
void ShowPopupMenu(QMenu* menu, QPoint point);
// A push button clicks on every Enter key-down, auto-repeats included, and
// so does a dialog's default button, so a held Enter would press one again
// and again, into the next window's default button too. The widget (a
// button, or a dialog for its default button) takes one press per key press.
void IgnoreHeldEnter(QWidget* widget);
