#pragma once

#include "capture/TVideoImage.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace Ui {
class TFormPrincipal;
}
class KeyPreview;
class LabelJob;
class QKeyEvent;

// Desk settings read once when the main window is created (section Parametros).
extern QString NomePortaria;
extern bool LiberaSaida;
extern QString CrachaUnico;

// The guard's desk: look a visitor up by document, complete and save the visit, and
// ask for every other window of the program (the layer above opens them).
class TFormPrincipal : public QWidget
{
    Q_OBJECT

public:
    // `cameras` defaults to the system's video devices; it must outlive the window.
    explicit TFormPrincipal(QWidget* parent = nullptr, CapturePlatform* cameras = nullptr);
    ~TFormPrincipal() override;

    // The visitor key: the text without "-", ".", "," and "/"; nothing else changes.
    static QString Remove(const QString& text);

    // Also triggered by the search windows after they wrote a key into txtDocto.
    void btnLocalizarClick();
    // A search window's choice: the key goes into txtDocto and is looked up. The window
    // stays open over the desk meanwhile; the lookup's messages and errors show from here.
    void lookUpVisitor(const QString& cpf);
    void LimpaDados();
    void AtivaDesativaVectoIntegracao();
    void NaoEncontrouVisitante();
    bool VerificaCrachaAberto(int cracha);
    void GravaVisitante();
    void Etiqueta_Zebra();
    void FechaAplicacao();

    // Seams: the desk machine's clock, how the event loop is told to end, how the
    // warning sound is played, and which file it is.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }
    void setSoundPlayer(std::function<void(const QString&)> play) { m_playSound = std::move(play); }
    // OpenDialog1: returns the chosen file, or an empty text when the guard cancels.
    void setFileChooser(std::function<QString()> choose) { m_chooseFile = std::move(choose); }
    // How long a label may take to reach PortaEtiqueta.
    void setLabelDeadline(std::chrono::milliseconds deadline) { m_labelDeadline = deadline; }
    // A label is on its way (the button is disabled until it arrives or fails).
    bool labelBusy() const;
    QString SoundFile;

    bool Activated = false;
    std::unique_ptr<TVideoImage> VideoImage;
    QString ImprimeEtiqueta;
    QString PortaEtiqueta;
    bool EtiquetaCI27 = true;

Q_SIGNALS:
    // The secondary windows' buttons. Whoever opens the windows connects these directly,
    // so each window runs modally within its button's handler.
    void badgeReturnRequested();
    void nameSearchRequested();
    void companySearchRequested();
    void badgeSearchRequested();
    void reportsRequested();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate(CapturePlatform* cameras);
    void LeParametros();
    void FormShow();
    void FormActivate();
    bool FormKeyPress(QWidget* target, QKeyEvent* event);
    void FormClose();

    void txtDoctoExit();
    void rgTipoClick();
    void btnGravarClick();
    void btnCancelaClick();
    void btnFecharClick();
    void btnEtiquetaClick();
    void labelFinished(const QString& error);
    void btnBaixaClick();
    void btnLocalizaNomeClick();
    void btnLocalizaEmpresaClick();
    void btnLocalizaCrachaPlacaClick();
    void btnRelatoriosClick();
    void btnFichaVisitasClick();
    // A search window's "look this key up" runs the desk's lookup on that key.

    void btnStartClick();
    void btnStopClick();
    void cboSizeChange();
    void btnPropriedadesClick();
    void btnCapturaClick();
    void CapturaFoto();
    void imgWebCamDblClick();
    void showVideoSize(const QString& caption);

    // Every field but the document, and the photograph.
    void clearVisitFields();
    void setupControls();
    void connectHandlers();
    int tipoIndex() const;
    void setTipoIndex(int index);

    const std::unique_ptr<Ui::TFormPrincipal> ui;
    KeyPreview* m_keyPreview = nullptr;
    QMetaObject::Connection m_focusChanged;
    std::function<QDateTime()> m_now;
    std::chrono::milliseconds m_labelDeadline;
    LabelJob* m_labelJob = nullptr; // child: joins its thread when the window goes
    std::function<void()> m_quit;
    std::function<void(const QString&)> m_playSound;
    std::function<QString()> m_chooseFile;
    QImage m_liveCanvas;          // the live picture box's bitmap, painted by VideoImage
    bool m_lookupRunning = false; // the lookup itself moves the focus out of txtDocto
    // A lookup stopped by a database error: the fields may still hold the previous
    // visitor, or miss the stored photograph, so a save would write them under this key.
    bool m_lookupUnfinished = false;
};

// The single main window of the program.
extern TFormPrincipal* FormPrincipal;
