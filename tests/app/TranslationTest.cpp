#include "app/VexorinApplication.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The print and file dialogs used to speak English in a Portuguese program.
TEST(QtTranslations, QtDialogsSpeakBrazilianPortuguese)
{
    ASSERT_TRUE(VexorinApplication::loadQtTranslations()) << "qt6-translations-l10n is not installed";
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Imprimir"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
}
