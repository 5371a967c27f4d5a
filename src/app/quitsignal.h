#pragma once
// SIGTERM, SIGINT and SIGHUP close the main window as the user would (a
// session logout, a kill from a terminal): its close questions still apply,
// the lab and the settings are saved, the program exits through its own path.

class QWidget;

void CloseOnQuitSignals(QWidget* mainWindow);
