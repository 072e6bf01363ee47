#include "app/RunDesk.h"

#include "app/SecondaryWindows.h"
#include "app/TerminationSignal.h"
#include "app/VexorinApplication.h"
#include "app/WidgetMessages.h"
#include "config/RegionalFormats.h"
#include "data/TDM.h"
#include "desk/TFormPrincipal.h"
#include "widgets/BusyCursor.h"
#include "widgets/WaitNotice.h"

#include <cstdio>
#include <unistd.h>

#include <QDirIterator>
#include <QIcon>

namespace {

// Every size rendered from the drawn icon, so each window and the task bar pick their own.
QIcon programIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("vexorin.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

} // namespace

int runDesk(int argc, char** argv, CapturePlatform* cameras)
{
    holdTerminationSignals(); // main did, unless another program starts the desk
    VexorinApplication app(argc, argv);
    // A missing style leaves the platform look; it never stops the start-up.
    app.applyCyanDusk();
    app.setWindowIcon(programIcon());
    // Lets the desktop match the windows to vexorin.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vexorin"));
    app.loadQtTranslations();
    RegionalFormats::setCurrent(RegionalFormats::fromSystem());

    WidgetMessages messages;
    Messages::install(&messages);
    installBusyCursor();
    installWaitNotice();

    // Before the first attachment, whose failure shows a message box that a signal must
    // be able to end.
    quitOnTerminationSignal(&app);
    TDM dm;
    DM = &dm;
    if (!terminationRequested())
        dm.DataModuleCreate();

    const int code = [&] {
        if (terminationRequested())
            return 0;
        TFormPrincipal form(nullptr, cameras);
        connectSecondaryWindows(form);
        if (terminationRequested())
            return 0;
        // Showing it reads the localities, a database call whose wait runs events.
        form.showMaximized();
        // Right before the loop: exec() forgets an exit() asked for before it started.
        if (terminationRequested())
            return 0;
        return app.exec();
    }();
    DM = nullptr;
    Messages::install(nullptr);
    if (db::abandonedSessions() > 0) {
        // A call given up still waits inside the database client on its own thread; the
        // client's clean-up at exit would wait for it too.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
