/*
 * Wraps QApplication so that an exception from an event handler ends in the standard error box,
 * and loads the program's style sheet and Qt's Brazilian Portuguese translations.
 */
#include "app/VexorinApplication.h"

#include "config/Messages.h"

#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

VexorinApplication::VexorinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VexorinApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showStandardError(e);
    } catch (...) {
        showStandardError(QStringLiteral("Erro desconhecido."));
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}

bool VexorinApplication::applyCyanDusk()
{
    // The style lives in a static library, whose resources are not registered by themselves.
    Q_INIT_RESOURCE(style);
    QFile file(QStringLiteral(":/style/CyanDusk.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Fusion is set only once the sheet has opened, so a failed load leaves the platform style
    // untouched.
    setStyle(QStringLiteral("Fusion"));
    setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

bool VexorinApplication::loadQtTranslations()
{
    static QTranslator qtbase; // installed for the life of the program
    // A later call finds the translator already loaded and reports success without loading or
    // installing it again.
    if (!qtbase.isEmpty())
        return true;
    if (!qtbase.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&qtbase);
}
