#pragma once

#include "widgets/SecondaryDialog.h"
#include <QString>

#include <memory>
#include <optional>

namespace Ui {
class TForm_LocalizaPorNome;
}
namespace db {
class Query;
class QueryModel;
} // namespace db
class QPoint;

// Finds visitors whose name holds a typed text. The result rows belong to the data
// module and outlive the window; a double click asks the desk to look the row's
// visitor up. Created by the main window at each press of its button and shown
// modally; it deletes itself when it closes.
class TForm_LocalizaPorNome : public SecondaryDialog
{
    Q_OBJECT

public:
    explicit TForm_LocalizaPorNome(QWidget* owner = nullptr);
    ~TForm_LocalizaPorNome() override;

Q_SIGNALS:
    // "Look this visitor key up": the desk writes it into its document field and runs
    // its lookup, while this window stays open.
    void lookUpVisitor(const QString& cpf);

protected:
    // A window over another result of the same shape, searched through its own LIKE
    // parameter.
    TForm_LocalizaPorNome(QWidget* owner, db::QueryModel& result, const QString& patternParam);

    bool eventFilter(QObject* watched, QEvent* event) override;

    void FormClose() override;

    const std::unique_ptr<Ui::TForm_LocalizaPorNome> ui;

private:
    void FormShow() override;
    void btProcurarClick();
    void DBGrid1CellClick(int row);
    void DBGrid1DblClick(int row);
    void btFecharClick();

    db::Query& query() const;
    // The shown text of a grid column in a row; empty on the blank row of an empty
    // result (row -1).
    QString cellText(int row, int column) const;
    // The row under a click: a result row, -1 for the blank row an open empty result
    // shows, or nothing when the click hits no row (no search made yet).
    std::optional<int> rowAt(const QPoint& viewportPos) const;

    db::QueryModel& m_result;
    QString m_patternParam;
};

// Set by the main window while the window is open; emptied when it closes.
extern TForm_LocalizaPorNome* Form_LocalizaPorNome;
