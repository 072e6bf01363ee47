#pragma once

#include "widgets/SecondaryDialog.h"

#include <memory>

namespace Ui {
class TForm_Relatorios;
}
namespace db {
class Query;
}

// The visit reports of a period: every visit, or the visits to one locality, shown in
// the print preview; and the period's visits charted by hour, day and locality. Created by the main window at
// each press of "Relatórios" and shown modally; it deletes itself when it closes.
class TForm_Relatorios : public SecondaryDialog
{
    Q_OBJECT

public:
    explicit TForm_Relatorios(QWidget* owner = nullptr);
    ~TForm_Relatorios() override;

    void ImprimeVisitantePorData();
    void ImprimeVisitantePorDataELocalidade();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow() override;
    void FormClose() override;
    void RadioGroup1Click();
    void btImprimirClick();
    void btExportarClick();
    void btGraficosClick();
    // The chosen report's query opened for the typed period (and locality); null, having
    // said so, when it holds no visit. The caller closes it.
    db::Query* abreVisitas(int batchSize);
    int radioGroupIndex() const;

    const std::unique_ptr<Ui::TForm_Relatorios> ui;
};

// Set by the main window while the window is open; emptied when it closes.
extern TForm_Relatorios* Form_Relatorios;
