/*
 * Shows a PagedDocument page by page in a window with a toolbar, a side panel and a scrolling
 * PageView. The constructor lays out the first page. A single-shot, zero-interval timer then calls
 * paginateSlice again and again, each slice bounded by kSlice, refreshing the page count and
 * honouring a page asked for before it existed (m_pendingPage). Navigation goes through goToPage,
 * which clamps the page, refreshes the controls and redraws through applyZoom. applyZoom also
 * hands the view the search hits on the current page. Search, print and save first call
 * waitForAllPages, which runs a local event loop under a progress dialog until pagination ends or
 * the guard cancels.
 */
#include "widgets/PrintPreview.h"

#include "config/Messages.h"
#include "widgets/PageErrors.h"
#include "widgets/PageView.h"
#include "widgets/PreviewOutput.h"
#include "widgets/PreviewSidePanel.h"

#include <QAction>
#include <QActionGroup>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

std::runtime_error failure(const QString& text)
{
    // The message is converted with toStdString, so it travels inside the exception as UTF-8.
    return std::runtime_error(text.toStdString());
}

} // namespace

PrintPreview::PrintPreview(std::shared_ptr<const reports::PagedDocument> document, Options options,
                           QWidget* parent)
    : QDialog(parent), m_document(std::move(document)), m_options(options)
{
    // A null document throws before any widget is built.
    if (!m_document)
        throw failure(QStringLiteral("Não há relatório para visualizar."));
    setWindowTitle(QStringLiteral("Visualização de Impressão"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("toolBar"));
    // Navigation and search buttons show icons only (their texts are tooltips and
    // accessible names), so the whole bar fits a small screen.
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(bar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* pageErrors = new PageErrors(this);
    // The same PageErrors object goes to the side panel and to the page view below.
    m_sidePanel = new PreviewSidePanel(*m_document, pageErrors, splitter);
    // A page chosen in the side panel goes through goToPage, so it is clamped like any other.
    connect(m_sidePanel, &PreviewSidePanel::pageChosen, this, [this](int page) { goToPage(page); });
    m_scroll = new QScrollArea(splitter);
    m_scroll->setObjectName(QStringLiteral("pageArea"));
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    QPalette grey = m_scroll->palette();
    grey.setColor(QPalette::Dark, PageView::kBackground);
    m_scroll->setPalette(grey);
    // The program's style paints every widget; the paper's surround stays grey.
    m_scroll->setStyleSheet(
        QStringLiteral("#pageArea, #qt_scrollarea_viewport, #pageView { background-color: %1; }")
            .arg(PageView::kBackground.name()));
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setAccessibleName(QStringLiteral("Página do relatório"));
    m_view = new PageView(m_scroll);
    m_view->setObjectName(QStringLiteral("pageView"));
    m_view->setErrors(pageErrors);
    m_scroll->setWidget(m_view);
    // The viewport can change size without the dialog resizing, for example when the splitter is
    // dragged; the event filter lets the fitted zooms follow it.
    m_scroll->viewport()->installEventFilter(this);
    splitter->addWidget(m_sidePanel);
    splitter->addWidget(m_scroll);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({170, 800});
    layout->addWidget(splitter, 1);

    // This must run before the setZoom and goToPage calls below, which use the zoom actions, page
    // field, label and navigation actions it creates.
    buildToolBar(bar);

    // The parent's screen is used, or else the primary one; with no screen the default size stays.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // For example, an available 1920×1080 gives a window of 1536×972.
        resize(available.width() * 4 / 5, available.height() * 9 / 10);
    }
    // The first page is laid out now; the rest a slice at a time while the window stays
    // responsive, the page count showing "N de M…" until it is final.
    if (m_document->pagesReady() == 0)
        m_document->paginate(std::chrono::milliseconds(0));
    // Started again after each slice, so a timer that fell due during the slice (a
    // repaint, a blinking cursor) runs before the next one instead of waiting behind it.
    m_paginator.setSingleShot(true);
    m_paginator.setInterval(0);
    connect(&m_paginator, &QTimer::timeout, this, [this] { paginateSlice(); });
    // The timer starts only for an unfinished document, so a complete one never emits
    // paginationEnded.
    if (!m_document->isComplete())
        m_paginator.start();
    // The zoom is set before the first goToPage, so that call lays out page 0 at the whole-page
    // scale.
    setZoom(Zoom::WholePage);
    goToPage(0);
    m_scroll->setFocus();
}

PrintPreview::~PrintPreview() = default;

void PrintPreview::run(std::shared_ptr<const reports::PagedDocument> document, Options options,
                       QWidget* parent)
{
    // A null document throws from the constructor out to the caller. exec blocks until the preview
    // is closed.
    PrintPreview preview(std::move(document), options, parent);
    // A page reads best with all the room the screen has.
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    preview.exec();
}

void PrintPreview::buildToolBar(QToolBar* bar)
{
    // Every button runs guarded: a printer or file error reaches the standard error
    // box and the preview stays open.
    const auto add = [&](const QString& text, QStyle::StandardPixmap icon, const QKeySequence& key,
                         void (PrintPreview::*handler)()) {
        auto* action = bar->addAction(style()->standardIcon(icon), text);
        action->setShortcut(key);
        action->setToolTip(key.isEmpty() ? text
                                         : text + QStringLiteral(" (") +
                                               key.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        // The member pointer is captured by value; the inner [&] lambda lives only for the guarded
        // call.
        connect(action, &QAction::triggered, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
        return action;
    };

    add(QStringLiteral("Imprimir"), QStyle::SP_FileDialogDetailedView, QKeySequence::Print,
        &PrintPreview::print)
        ->setObjectName(QStringLiteral("actionImprimir"));
    // Without canSave there is no Save button and no Save shortcut.
    if (m_options.canSave)
        add(QStringLiteral("Salvar"), QStyle::SP_DialogSaveButton, QKeySequence::Save, &PrintPreview::save)
            ->setObjectName(QStringLiteral("actionSalvar"));
    bar->addSeparator();

    // move turns a function of (current page, pages ready) into a slot. goToPage clamps its
    // result, so Previous on page 0 asks for -1 and stays on 0.
    const auto move = [this](int (*target)(int page, int count)) {
        return [this, target] {
            goToPage(target(m_page, m_document->pagesReady()));
        };
    };
    m_first = bar->addAction(style()->standardIcon(QStyle::SP_MediaSkipBackward), QStringLiteral("Primeira"));
    m_first->setObjectName(QStringLiteral("actionPrimeira"));
    m_first->setShortcut(Qt::Key_Home);
    connect(m_first, &QAction::triggered, this, move([](int, int) { return 0; }));
    m_previous =
        bar->addAction(style()->standardIcon(QStyle::SP_MediaSeekBackward), QStringLiteral("Anterior"));
    m_previous->setObjectName(QStringLiteral("actionAnterior"));
    m_previous->setShortcut(Qt::Key_PageUp);
    connect(m_previous, &QAction::triggered, this, move([](int page, int) { return page - 1; }));

    m_pageField = new QLineEdit(bar);
    m_pageField->setObjectName(QStringLiteral("pageField"));
    m_pageField->setAccessibleName(QStringLiteral("Página"));
    // The top starts at the pages laid out so far, at least 1; updatePageCount raises it while
    // pages are still coming.
    m_pageValidator = new QIntValidator(1, std::max(1, m_document->pagesReady()), m_pageField);
    m_pageField->setValidator(m_pageValidator);
    m_pageField->setFixedWidth(m_pageField->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    m_pageField->setAlignment(Qt::AlignRight);
    connect(m_pageField, &QLineEdit::returnPressed, this, [this] { pageFieldEntered(); });
    bar->addWidget(m_pageField);
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setContentsMargins(6, 0, 6, 0);
    // Room for a long report's count, so the bar does not shift as pages come in.
    m_pageLabel->setMinimumWidth(
        m_pageLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 de 0000…")) + 12);
    bar->addWidget(m_pageLabel);

    m_next = bar->addAction(style()->standardIcon(QStyle::SP_MediaSeekForward), QStringLiteral("Próxima"));
    m_next->setObjectName(QStringLiteral("actionProxima"));
    m_next->setShortcut(Qt::Key_PageDown);
    connect(m_next, &QAction::triggered, this, move([](int page, int) { return page + 1; }));
    m_last = bar->addAction(style()->standardIcon(QStyle::SP_MediaSkipForward), QStringLiteral("Última"));
    m_last->setObjectName(QStringLiteral("actionUltima"));
    m_last->setShortcut(Qt::Key_End);
    // End asks for INT_MAX. goToPage shows the last page ready now. While pagination continues,
    // m_pendingPage stays at INT_MAX, which is never below pagesReady, so paginateSlice jumps to
    // the true last page only when done.
    connect(m_last, &QAction::triggered, this,
            [this] { goToPageWhenReady(std::numeric_limits<int>::max()); });
    bar->addSeparator();

    m_zoomGroup = new QActionGroup(this);
    const struct
    {
        const char* text;
        Zoom zoom;
        const char* name;
    } zooms[] = {
        {"Página inteira", Zoom::WholePage, "actionZoomPagina"},
        {"Largura da página", Zoom::PageWidth, "actionZoomLargura"},
        {"100%", Zoom::Actual, "actionZoom100"},
    };
    for (const auto& z : zooms) {
        auto* action = bar->addAction(QString::fromUtf8(z.text));
        action->setObjectName(QString::fromLatin1(z.name));
        action->setCheckable(true);
        // The zoom is stored as an int so setZoom can check the matching action.
        action->setData(int(z.zoom));
        m_zoomGroup->addAction(action);
        // The zoom is captured by value because z refers into a local array that is gone once this
        // method returns.
        connect(action, &QAction::triggered, this, [this, zoom = z.zoom] { setZoom(zoom); });
    }
    bar->addSeparator();

    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("<Texto a localizar>"));
    m_search->setAccessibleName(QStringLiteral("Texto a localizar"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(200);
    connect(m_search, &QLineEdit::textEdited, this, [this] { searchTextEdited(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { findNext(); });
    bar->addWidget(m_search);
    auto* previousHit =
        bar->addAction(style()->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("Localizar anterior"));
    previousHit->setObjectName(QStringLiteral("actionLocalizarAnterior"));
    previousHit->setShortcut(QKeySequence::FindPrevious);
    connect(previousHit, &QAction::triggered, this, [this] { findPrevious(); });
    auto* nextHit =
        bar->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Localizar próxima"));
    nextHit->setObjectName(QStringLiteral("actionLocalizarProxima"));
    nextHit->setShortcut(QKeySequence::FindNext);
    connect(nextHit, &QAction::triggered, this, [this] { findNext(); });
    m_searchResult = new QLabel(bar);
    m_searchResult->setObjectName(QStringLiteral("searchResult"));
    m_searchResult->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(m_searchResult);

    // The Find action is added to the dialog, not the bar, so there is no button for it but its
    // shortcut still works.
    auto* find = new QAction(QStringLiteral("Localizar"), this);
    find->setShortcut(QKeySequence::Find);
    addAction(find);
    connect(find, &QAction::triggered, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });

    // A screen reader announces each button by its text, as a sighted guard reads it.
    for (QAction* action : bar->actions()) {
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
            button->setAccessibleName(action->text());
            // Actions without an icon (the zooms) and Print and Save show their text beside the
            // icon; the rest stay icon-only.
            if (action->icon().isNull() || action->objectName() == QLatin1String("actionImprimir") ||
                action->objectName() == QLatin1String("actionSalvar"))
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // The leading "action" is replaced, so "actionZoom100" names its button "btZoom100".
            if (QString name = action->objectName(); name.startsWith(QLatin1String("action")))
                button->setObjectName(name.replace(0, 6, QStringLiteral("bt")));
        }
    }
}

void PrintPreview::goToPageWhenReady(int page)
{
    // goToPage resets m_pendingPage, so the pending page must be recorded after it.
    goToPage(page);
    // The last page laid out so far; the one asked for once it is laid out.
    if (page >= m_document->pagesReady() && !m_document->isComplete())
        m_pendingPage = page;
}

void PrintPreview::goToPage(int page)
{
    // Any explicit navigation cancels a page still waiting to be laid out.
    m_pendingPage = -1;
    const int count = m_document->pagesReady();
    // With 0 pages ready, any page clamps to 0; with 5 ready, asking for 9 gives 4.
    m_page = std::clamp(page, 0, std::max(0, count - 1));
    updatePageControls();
    applyZoom();
    // Each page change starts at the top of the page.
    m_scroll->verticalScrollBar()->setValue(0);
}

void PrintPreview::updatePageCount()
{
    const int count = m_document->pagesReady();
    // On the third page with 12 laid out and more coming, this reads "3 de 12…".
    m_pageLabel->setText(QStringLiteral("%1 de %2").arg(m_page + 1).arg(count) +
                         (m_document->isComplete() ? QString() : QStringLiteral("…")));
    // A page not yet laid out may be typed: the preview goes there once it is.
    m_pageValidator->setTop(m_document->isComplete() ? std::max(1, count) : 99999);
    m_sidePanel->setPageCount(count);
    // While pages are still coming, there is a next one and a last one to go to.
    const bool further = m_page + 1 < count || !m_document->isComplete();
    m_next->setEnabled(further);
    m_last->setEnabled(further);
}

void PrintPreview::updatePageControls()
{
    // Only here is the page field rewritten, never from updatePageCount.
    m_pageField->setText(QString::number(m_page + 1));
    updatePageCount();
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    m_sidePanel->setCurrentPage(m_page);
}

void PrintPreview::paginateSlice()
{
    // A slice of a few milliseconds: the window repaints and answers between slices.
    bool done = false;
    try {
        done = m_document->paginate(kSlice);
    } catch (const std::exception& e) {
        // Reported once; printing, saving or searching tries the rest again.
        m_paginator.stop();
        updatePageCount();
        Q_EMIT paginationEnded();
        showStandardError(e);
        return;
    }
    updatePageCount();
    // A page typed or asked for ahead is shown once it exists, or when pagination ends, where
    // goToPage clamps it. For example, typing 40 with 25 ready waits until a slice brings the
    // count past index 39.
    if (m_pendingPage >= 0 && (done || m_pendingPage < m_document->pagesReady()))
        goToPage(m_pendingPage);
    if (done)
        Q_EMIT paginationEnded();
    else
        m_paginator.start();
}

bool PrintPreview::waitForAllPages()
{
    if (m_document->isComplete())
        return true;
    // A range of 0 to 0 shows a busy indicator, since the page total is not known.
    QProgressDialog progress(QStringLiteral("Preparando as páginas do relatório…"),
                             QStringLiteral("Cancelar"), 0, 0, this);
    progress.setWindowTitle(windowTitle());
    // Window modality blocks input to the preview while the local loop runs, so only Cancel
    // answers.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    QEventLoop loop;
    connect(this, &PrintPreview::paginationEnded, &loop, &QEventLoop::quit);
    connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    // The timer is restarted if it was stopped by an earlier failure, so the remaining pages are
    // tried again.
    if (!m_paginator.isActive())
        m_paginator.start();
    progress.show();
    loop.exec();
    // The result comes from the document's state, not from which signal ended the loop.
    return m_document->isComplete();
}

void PrintPreview::pageFieldEntered()
{
    bool ok = false;
    const int page = m_pageField->text().toInt(&ok);
    // Text that does not convert (an empty field) re-shows the current page; otherwise the typed
    // page, counted from 1, becomes index page - 1.
    goToPageWhenReady(ok ? page - 1 : m_page);
}

void PrintPreview::setZoom(Zoom zoom)
{
    m_zoom = zoom;
    // The action whose stored int matches is checked; this also covers zoom changes made from
    // code.
    for (QAction* action : m_zoomGroup->actions())
        action->setChecked(action->data().toInt() == int(zoom));
    applyZoom();
}

double PrintPreview::pixelsPerMm() const
{
    const QSizeF paper = m_document->pageSizeMm();
    // The room is the viewport minus the paper gap on each side.
    const QSize room = m_scroll->viewport()->size() - QSize(2 * PageView::kPaperGap, 2 * PageView::kPaperGap);
    // The floor of 20 pixels keeps the scale positive in a tiny viewport.
    const double width = std::max(20, room.width()) / paper.width();
    switch (m_zoom) {
    case Zoom::WholePage:
        // A 210×297 mm page in an 800×600 room gives 3.81 by width and 2.02 by height, and the
        // smaller, 2.02 px/mm, fits the whole page.
        return std::min(width, std::max(20, room.height()) / paper.height());
    case Zoom::PageWidth:
        // The vertical scroll bar the page will need takes its share of the width.
        return (std::max(20, room.width() - m_scroll->verticalScrollBar()->sizeHint().width())) /
               paper.width();
    case Zoom::Actual:
        break;
    }
    // Actual size uses the logical DPI: 96 dpi gives 96 / 25.4 ≈ 3.78 px/mm.
    return logicalDpiX() / 25.4;
}

void PrintPreview::applyZoom()
{
    QList<QRectF> boxes;
    QRectF current;
    // Only hits on the shown page are passed to the view. current stays an empty rect when the
    // current hit is on another page.
    for (int i = 0; i < m_hits.size(); ++i) {
        if (m_hits[i].page != m_page)
            continue;
        boxes << m_hits[i].boxMm;
        if (i == m_hit)
            current = m_hits[i].boxMm;
    }
    m_view->setPage(m_document.get(), m_page, pixelsPerMm(), boxes, current);
}

void PrintPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Both this and the viewport filter redraw; the filter skips Actual because that scale does
    // not depend on the viewport.
    applyZoom();
}

bool PrintPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_zoom != Zoom::Actual)
        applyZoom();
    return QDialog::eventFilter(watched, event);
}

// Search

void PrintPreview::searchTextEdited()
{
    // A changed text starts a new search at the next Enter or button press.
    m_hits.clear();
    m_hitsText.clear();
    m_hit = -1;
    m_searchResult->clear();
    applyZoom();
}

void PrintPreview::findNext()
{
    findFrom(+1);
}

void PrintPreview::findPrevious()
{
    findFrom(-1);
}

void PrintPreview::findFrom(int step)
{
    const QString text = m_search->text();
    // An empty search text clears the hits and marks, as if the text had been edited.
    if (text.isEmpty()) {
        searchTextEdited();
        return;
    }
    // A new search runs only when the text differs from the one m_hits came from. If waiting is
    // cancelled, the old hits and text stay.
    if (text != m_hitsText) {
        // Every page is searched, so every page must be there.
        if (!waitForAllPages())
            return;
        m_hits = m_document->find(text);
        m_hitsText = text;
        m_hit = -1;
    }
    if (m_hits.isEmpty()) {
        m_searchResult->setText(QStringLiteral("Texto não encontrado"));
        applyZoom();
        return;
    }
    // For hits on pages 1, 3 and 5 with page 4 shown, the loop stops at index 2 (page 5). Next
    // takes it; Previous steps back to index 1 (page 3). With page 6 shown, the loop ends at 3,
    // and the modulo wraps Next to index 0.
    if (m_hit < 0) {
        // The first search starts on the page in sight.
        m_hit = 0;
        while (m_hit < m_hits.size() && m_hits[m_hit].page < m_page)
            ++m_hit;
        if (step < 0)
            --m_hit;
        m_hit = (m_hit + int(m_hits.size())) % int(m_hits.size());
    } else {
        // The index wraps both ways: with 3 hits, Next from 2 gives 0 and Previous from 0 gives 2.
        m_hit = (m_hit + step + int(m_hits.size())) % int(m_hits.size());
    }
    m_searchResult->setText(QStringLiteral("%1 de %2").arg(m_hit + 1).arg(m_hits.size()));
    const reports::TextHit& hit = m_hits[m_hit];
    // goToPage redraws on its own; on the same page applyZoom is still needed to move the
    // current-hit mark.
    if (hit.page != m_page)
        goToPage(hit.page);
    else
        applyZoom();
    // Bring the hit into sight at zooms that show part of the page.
    const double scale = pixelsPerMm();
    // The hit's centre in mm is scaled to pixels and offset by the paper gap, where the page
    // starts in the view. At 2 px/mm a centre of (105, 50) mm lands at (210 + gap, 100 + gap).
    const QPointF centre = hit.boxMm.center() * scale + QPointF(PageView::kPaperGap, PageView::kPaperGap);
    m_scroll->ensureVisible(int(centre.x()), int(centre.y()), 80, 80);
}

// Output

void PrintPreview::print()
{
    // Nothing is printed when waiting is cancelled or pagination fails.
    if (waitForAllPages())
        PreviewOutput::print(this, *m_document, m_page, m_options.canSave);
}

void PrintPreview::save()
{
    // Saving likewise needs every page laid out, and stops if the wait is cancelled.
    if (waitForAllPages())
        PreviewOutput::save(this, *m_document);
}
