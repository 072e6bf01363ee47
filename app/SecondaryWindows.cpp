/*
 * Wires each of the desk's window requests to openSecondaryWindow, so a desk button opens the
 * matching window modally through its global reference. The two search windows also have their
 * lookUpVisitor signal forwarded to the desk, which is how a visitor chosen there reaches it.
 */
#include "app/SecondaryWindows.h"

#include "app/SecondaryWindow.h"
#include "badges/TFormCrachasAbertos.h"
#include "desk/TFormPrincipal.h"
#include "reports/TForm_Relatorios.h"
#include "search/TFormLocalizaCracha.h"
#include "search/TForm_LocalizaPorEmpresa.h"
#include "search/TForm_LocalizaPorNome.h"

void connectSecondaryWindows(TFormPrincipal& desk)
{
    // Direct connections: each window runs modally inside the desk's button handler.
    QObject::connect(&desk, &TFormPrincipal::badgeReturnRequested, &desk, [&desk] {
        openSecondaryWindow(FormCrachasAbertos, &desk,
                            QStringLiteral("Erro ao tentar exibir o Formulário de Baixa de Crachas !!"));
    });
    // Shared by both search windows; openSecondaryWindow runs it before exec, so a choice made
    // while the window is open already reaches the desk.
    const auto lookUpFrom = [&desk](TForm_LocalizaPorNome* window) {
        QObject::connect(window, &TForm_LocalizaPorNome::lookUpVisitor, &desk,
                         &TFormPrincipal::lookUpVisitor);
    };
    QObject::connect(&desk, &TFormPrincipal::nameSearchRequested, &desk, [&desk, lookUpFrom] {
        openSecondaryWindow(Form_LocalizaPorNome, &desk,
                            QStringLiteral("Erro ao tentar exibir o Formulário de Localização por Nomes !!"),
                            lookUpFrom);
    });
    // lookUpFrom is captured by value, so each handler keeps its own copy after this function
    // returns.
    QObject::connect(&desk, &TFormPrincipal::companySearchRequested, &desk, [&desk, lookUpFrom] {
        openSecondaryWindow(
            Form_LocalizaPorEmpresa, &desk,
            QStringLiteral("Erro ao tentar exibir o Formulário de Localização por Empresas !!"), lookUpFrom);
    });
    QObject::connect(&desk, &TFormPrincipal::badgeSearchRequested, &desk, [&desk] {
        openSecondaryWindow(
            FormLocalizaCracha, &desk,
            QStringLiteral("Erro ao tentar exibir o Formulário de Localização por Crachás !!"));
    });
    QObject::connect(&desk, &TFormPrincipal::reportsRequested, &desk, [&desk] {
        openSecondaryWindow(Form_Relatorios, &desk,
                            QStringLiteral("Erro ao tentar exibir o Formulário de Relatórios !!"));
    });
}
