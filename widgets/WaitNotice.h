#pragma once

#include <QString>

// The text the desk shows while a database call waits for the server.
extern const QString kWaitNoticeText;

// Installs the data layer's wait feedback for the windows: after a while a quiet notice
// at the foot of the active window says the desk waits for the database server, and
// Esc gives the wait up.
void installWaitNotice();
