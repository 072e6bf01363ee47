#pragma once

#include "search/TForm_LocalizaPorNome.h"

// The name search over the company column: same controls and behaviour, its own
// result in the data module, a few places moved and two narrower columns.
class TForm_LocalizaPorEmpresa : public TForm_LocalizaPorNome
{
    Q_OBJECT

public:
    explicit TForm_LocalizaPorEmpresa(QWidget* owner = nullptr);
    ~TForm_LocalizaPorEmpresa() override;

protected:
    void FormClose() override;
};

// Set by the main window while the window is open; emptied when it closes.
extern TForm_LocalizaPorEmpresa* Form_LocalizaPorEmpresa;
