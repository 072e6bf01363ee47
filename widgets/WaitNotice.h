#pragma once

#include <QString>

// The text the desk shows while a database call waits for the server.
extern const QString kWaitNoticeText;

// Installs what the windows do while a database call waits on the interface thread: the
// windows shown when it began are disabled (they keep painting; a window opened meanwhile
// works), Esc typed on one of them gives the wait up, and a Close of one gives it up and
// then closes it; the field the guard was in has the focus again afterwards. After a
// while a quiet notice at the foot of the active window says the desk waits for the
// database server.
void installWaitNotice();
