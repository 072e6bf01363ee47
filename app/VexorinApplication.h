#pragma once

#include <QApplication>

// Qt lets no exception cross its event loop: an error that escapes an event handler
// stops here, goes to the standard error box, and the program goes on.
class VexorinApplication : public QApplication
{
public:
    VexorinApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The "Cyan Dusk" look, carried in the program's resources. False when it could
    // not be loaded; the program then runs with the platform's own look.
    bool applyCyanDusk();

    // Qt's own dialogs and buttons (the print and file dialogs) in Brazilian Portuguese,
    // from the system's Qt translations (package qt6-translations-l10n). False when they
    // are not installed: those dialogs then speak English.
    static bool loadQtTranslations();
};
