#pragma once

#include "widgets/SecondaryDialog.h"

#include <memory>

namespace Ui {
class TFormLocalizaCracha;
}
class QKeyEvent;
class QModelIndex;

// Who had a badge number on a day: the visits of that day with that badge, with the
// visitor's photograph on a click. Writes nothing and hands nothing back. Created by
// the main window at each press of its button and shown modally; it deletes itself
// when it closes.
class TFormLocalizaCracha : public SecondaryDialog
{
    Q_OBJECT

public:
    explicit TFormLocalizaCracha(QWidget* owner = nullptr);
    ~TFormLocalizaCracha() override;

private:
    void FormShow() override;
    void FormClose() override;
    bool FormKeyPress(QWidget* target, QKeyEvent* event);
    void btnBuscarClick();
    void DBGrid1CellClick(const QModelIndex& index);

    const std::unique_ptr<Ui::TFormLocalizaCracha> ui;
};

// Set by the main window while the window is open; emptied when it closes.
extern TFormLocalizaCracha* FormLocalizaCracha;
