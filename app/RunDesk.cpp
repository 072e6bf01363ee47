#include "app/RunDesk.h"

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

int runDesk(int argc, char** argv, CapturePlatform* cameras)
{
    VexorinApplication app(argc, argv);
    // A missing style leaves the platform look; it never stops the start-up.
    app.applyCyanDusk();
    RegionalFormats::setCurrent(RegionalFormats::fromSystem());

    WidgetMessages messages;
    Messages::install(&messages);
    installBusyCursor();
    installWaitNotice();

    TDM dm;
    DM = &dm;
    dm.DataModuleCreate();
    // After the first attachment: the database client sets up its own handlers then.
    quitOnTerminationSignal(&app);

    const int code = [&] {
        TFormPrincipal form(nullptr, cameras);
        form.showMaximized();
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
