#include "widgets/PrintPreview.h"

#include "config/Messages.h"
#include "printing/CupsJob.h"
#include "printing/Render.h"
#include "widgets/OffThread.h"
#include "widgets/ReportDialogs.h"

#include <QAbstractListModel>
#include <QAction>
#include <QActionGroup>
#include <QCache>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPageRanges>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

constexpr int kPaperGap = 12;       // grey space around the paper, in pixels
constexpr int kThumbnailWidth = 96; // pixels
const QColor kBackground(128, 128, 128);
const QColor kHitColour(255, 230, 0, 110);
const QColor kCurrentHitColour(255, 120, 0);

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// A page that cannot be drawn (a photograph the database failed to give) shows blank on
// the screen; the error goes to the standard error box once per preview, from the event
// loop, since pages are drawn from paint events and model calls. Printing or saving that
// page fails with the error.
class PageErrors : public QObject
{
public:
    using QObject::QObject;
    void report(const std::exception& error)
    {
        if (std::exchange(m_reported, true))
            return;
        const QString text = QString::fromUtf8(error.what());
        QTimer::singleShot(0, this, [text] { showStandardError(text); });
    }

private:
    bool m_reported = false;
};

// One page drawn on an image at a given scale: white paper, then the page itself.
QImage renderPage(const reports::PagedDocument& document, int page, double pixelsPerMm, PageErrors* errors)
{
    const QSizeF paper = document.pageSizeMm();
    QImage image(QSize(std::max(1, int(std::lround(paper.width() * pixelsPerMm))),
                       std::max(1, int(std::lround(paper.height() * pixelsPerMm)))),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    // Text is laid out at a printer's fine resolution and then scaled to the zoom, so a
    // screen's hinted glyph widths never push a fitted text past its box.
    const int dotsPerMeter = int(std::lround(1200 / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(pixelsPerMm, pixelsPerMm);
    try {
        document.paintPage(page, painter);
    } catch (const std::exception& e) {
        if (errors)
            errors->report(e);
    }
    return image;
}

} // namespace

// The current page as paper on the grey background, with the search hits marked.
class PageView : public QWidget
{
public:
    explicit PageView(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette grey = palette();
        grey.setColor(QPalette::Window, kBackground);
        setPalette(grey);
    }

    void setPage(const reports::PagedDocument* document, int page, double pixelsPerMm, QList<QRectF> hitsMm,
                 QRectF currentHitMm)
    {
        if (document != m_document || page != m_page || pixelsPerMm != m_scale)
            m_image = QImage();
        m_document = document;
        m_page = page;
        m_scale = pixelsPerMm;
        m_hitsMm = std::move(hitsMm);
        m_currentHitMm = currentHitMm;
        const QSizeF paper = document->pageSizeMm() * pixelsPerMm;
        setFixedSize(int(std::lround(paper.width())) + 2 * kPaperGap,
                     int(std::lround(paper.height())) + 2 * kPaperGap);
        update();
    }

    QRect paperRect() const { return rect().adjusted(kPaperGap, kPaperGap, -kPaperGap, -kPaperGap); }
    void setErrors(PageErrors* errors) { m_errors = errors; }
    PageErrors* errors() const { return m_errors; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_document)
            return;
        // The page is drawn once per page and zoom; repaints while scrolling reuse it.
        if (m_image.isNull())
            m_image = renderPage(*m_document, m_page, m_scale, m_errors);
        QPainter painter(this);
        const QRect paper = paperRect();
        painter.fillRect(paper.translated(3, 3), QColor(60, 60, 60));
        painter.drawImage(paper.topLeft(), m_image);
        painter.translate(paper.topLeft());
        painter.scale(m_scale, m_scale);
        for (const QRectF& box : m_hitsMm)
            painter.fillRect(box, kHitColour);
        if (!m_currentHitMm.isNull()) {
            painter.setPen(QPen(kCurrentHitColour, 0.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(m_currentHitMm.adjusted(-0.3, -0.3, 0.3, 0.3));
        }
    }

private:
    const reports::PagedDocument* m_document = nullptr;
    PageErrors* m_errors = nullptr;
    int m_page = -1;
    double m_scale = 1.0;
    QImage m_image;
    QList<QRectF> m_hitsMm;
    QRectF m_currentHitMm;
};

// Page thumbnails, drawn only when the list shows them and kept for a while.
class ThumbnailModel : public QAbstractListModel
{
public:
    ThumbnailModel(const reports::PagedDocument& document, PageErrors* errors, QObject* parent)
        : QAbstractListModel(parent), m_document(document), m_errors(errors), m_cache(64)
    {}

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : m_document.pageCount();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role == Qt::AccessibleTextRole)
            return QStringLiteral("Página %1").arg(index.row() + 1);
        if (role == Qt::DecorationRole) {
            if (QImage* cached = m_cache.object(index.row()))
                return *cached;
            const double scale = kThumbnailWidth / m_document.pageSizeMm().width();
            QImage image = renderPage(m_document, index.row(), scale, m_errors);
            m_cache.insert(index.row(), new QImage(image));
            return image;
        }
        return {};
    }

private:
    const reports::PagedDocument& m_document;
    PageErrors* m_errors;
    mutable QCache<int, QImage> m_cache; // pages drawn so far; the oldest are dropped
};

PrintPreview::PrintPreview(std::shared_ptr<const reports::PagedDocument> document, Options options,
                           QWidget* parent)
    : QDialog(parent), m_document(std::move(document)), m_options(options)
{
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
    auto* tabs = new QTabWidget(splitter);
    tabs->setObjectName(QStringLiteral("sidePanel"));
    m_scroll = new QScrollArea(splitter);
    m_scroll->setObjectName(QStringLiteral("pageArea"));
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    QPalette grey = m_scroll->palette();
    grey.setColor(QPalette::Dark, kBackground);
    m_scroll->setPalette(grey);
    // The program's style paints every widget; the paper's surround stays grey.
    m_scroll->setStyleSheet(
        QStringLiteral("#pageArea, #qt_scrollarea_viewport, #pageView { background-color: %1; }")
            .arg(kBackground.name()));
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setAccessibleName(QStringLiteral("Página do relatório"));
    auto* pageErrors = new PageErrors(this);
    m_view = new PageView(m_scroll);
    m_view->setObjectName(QStringLiteral("pageView"));
    m_view->setErrors(pageErrors);
    m_scroll->setWidget(m_view);
    m_scroll->viewport()->installEventFilter(this);
    splitter->addWidget(tabs);
    splitter->addWidget(m_scroll);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({170, 800});
    layout->addWidget(splitter, 1);

    buildToolBar(bar);
    buildSidePanel(tabs);

    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(available.width() * 4 / 5, available.height() * 9 / 10);
    }
    setZoom(Zoom::WholePage);
    goToPage(0);
    m_scroll->setFocus();
}

PrintPreview::~PrintPreview() = default;

void PrintPreview::run(std::shared_ptr<const reports::PagedDocument> document, Options options,
                       QWidget* parent)
{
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
        connect(action, &QAction::triggered, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
        return action;
    };

    add(QStringLiteral("Imprimir"), QStyle::SP_FileDialogDetailedView, QKeySequence::Print,
        &PrintPreview::print)
        ->setObjectName(QStringLiteral("actionImprimir"));
    if (m_options.canSave)
        add(QStringLiteral("Salvar"), QStyle::SP_DialogSaveButton, QKeySequence::Save, &PrintPreview::save)
            ->setObjectName(QStringLiteral("actionSalvar"));
    bar->addSeparator();

    const auto move = [this](int (*target)(int page, int count)) {
        return [this, target] {
            goToPage(target(m_page, m_document->pageCount()));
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
    m_pageField->setValidator(new QIntValidator(1, std::max(1, m_document->pageCount()), m_pageField));
    m_pageField->setFixedWidth(m_pageField->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    m_pageField->setAlignment(Qt::AlignRight);
    connect(m_pageField, &QLineEdit::returnPressed, this, [this] { pageFieldEntered(); });
    bar->addWidget(m_pageField);
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(m_pageLabel);

    m_next = bar->addAction(style()->standardIcon(QStyle::SP_MediaSeekForward), QStringLiteral("Próxima"));
    m_next->setObjectName(QStringLiteral("actionProxima"));
    m_next->setShortcut(Qt::Key_PageDown);
    connect(m_next, &QAction::triggered, this, move([](int page, int) { return page + 1; }));
    m_last = bar->addAction(style()->standardIcon(QStyle::SP_MediaSkipForward), QStringLiteral("Última"));
    m_last->setObjectName(QStringLiteral("actionUltima"));
    m_last->setShortcut(Qt::Key_End);
    connect(m_last, &QAction::triggered, this, move([](int, int count) { return count - 1; }));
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
        action->setData(int(z.zoom));
        m_zoomGroup->addAction(action);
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
            if (action->icon().isNull() || action->objectName() == QLatin1String("actionImprimir") ||
                action->objectName() == QLatin1String("actionSalvar"))
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            if (QString name = action->objectName(); name.startsWith(QLatin1String("action")))
                button->setObjectName(name.replace(0, 6, QStringLiteral("bt")));
        }
    }
}

void PrintPreview::buildSidePanel(QTabWidget* tabs)
{
    m_outline = new QTreeWidget(tabs);
    m_outline->setObjectName(QStringLiteral("outline"));
    m_outline->setAccessibleName(QStringLiteral("Estrutura"));
    m_outline->setHeaderHidden(true);
    m_outline->setRootIsDecorated(false);
    for (int page = 0; page < m_document->pageCount(); ++page)
        m_outline->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Página %1").arg(page + 1)}));
    connect(m_outline, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            goToPage(m_outline->indexOfTopLevelItem(item));
    });
    tabs->addTab(m_outline, QStringLiteral("Estrutura"));

    m_thumbnailModel = new ThumbnailModel(*m_document, m_view->errors(), this);
    m_thumbnails = new QListView(tabs);
    m_thumbnails->setObjectName(QStringLiteral("thumbnails"));
    m_thumbnails->setAccessibleName(QStringLiteral("Miniaturas"));
    m_thumbnails->setModel(m_thumbnailModel);
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setResizeMode(QListView::Adjust);
    m_thumbnails->setUniformItemSizes(true); // only the rows in sight are drawn
    const QSizeF paper = m_document->pageSizeMm();
    m_thumbnails->setIconSize(QSize(kThumbnailWidth, int(kThumbnailWidth * paper.height() / paper.width())));
    m_thumbnails->setSpacing(6);
    connect(m_thumbnails->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid())
                    goToPage(index.row());
            });
    tabs->addTab(m_thumbnails, QStringLiteral("Miniaturas"));
}

void PrintPreview::goToPage(int page)
{
    const int count = m_document->pageCount();
    m_page = std::clamp(page, 0, std::max(0, count - 1));
    updatePageControls();
    applyZoom();
    m_scroll->verticalScrollBar()->setValue(0);
}

void PrintPreview::updatePageControls()
{
    const int count = m_document->pageCount();
    m_pageField->setText(QString::number(m_page + 1));
    m_pageLabel->setText(QStringLiteral("%1 de %2").arg(m_page + 1).arg(count));
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < count);
    m_last->setEnabled(m_page + 1 < count);
    // The side panel follows the page without running its own handler again.
    {
        const QSignalBlocker outline(m_outline);
        m_outline->setCurrentItem(m_outline->topLevelItem(m_page));
    }
    {
        const QSignalBlocker thumbnails(m_thumbnails->selectionModel());
        m_thumbnails->setCurrentIndex(m_thumbnailModel->index(m_page));
    }
}

void PrintPreview::pageFieldEntered()
{
    bool ok = false;
    const int page = m_pageField->text().toInt(&ok);
    goToPage(ok ? page - 1 : m_page);
}

void PrintPreview::setZoom(Zoom zoom)
{
    m_zoom = zoom;
    for (QAction* action : m_zoomGroup->actions())
        action->setChecked(action->data().toInt() == int(zoom));
    applyZoom();
}

double PrintPreview::pixelsPerMm() const
{
    const QSizeF paper = m_document->pageSizeMm();
    const QSize room = m_scroll->viewport()->size() - QSize(2 * kPaperGap, 2 * kPaperGap);
    const double width = std::max(20, room.width()) / paper.width();
    switch (m_zoom) {
    case Zoom::WholePage:
        return std::min(width, std::max(20, room.height()) / paper.height());
    case Zoom::PageWidth:
        // The vertical scroll bar the page will need takes its share of the width.
        return (std::max(20, room.width() - m_scroll->verticalScrollBar()->sizeHint().width())) /
               paper.width();
    case Zoom::Actual:
        break;
    }
    return logicalDpiX() / 25.4;
}

void PrintPreview::applyZoom()
{
    QList<QRectF> boxes;
    QRectF current;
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
    if (text.isEmpty()) {
        searchTextEdited();
        return;
    }
    if (text != m_hitsText) {
        m_hits = m_document->find(text);
        m_hitsText = text;
        m_hit = -1;
    }
    if (m_hits.isEmpty()) {
        m_searchResult->setText(QStringLiteral("Texto não encontrado"));
        applyZoom();
        return;
    }
    if (m_hit < 0) {
        // The first search starts on the page in sight.
        m_hit = 0;
        while (m_hit < m_hits.size() && m_hits[m_hit].page < m_page)
            ++m_hit;
        if (step < 0)
            --m_hit;
        m_hit = (m_hit + int(m_hits.size())) % int(m_hits.size());
    } else {
        m_hit = (m_hit + step + int(m_hits.size())) % int(m_hits.size());
    }
    m_searchResult->setText(QStringLiteral("%1 de %2").arg(m_hit + 1).arg(m_hits.size()));
    const reports::TextHit& hit = m_hits[m_hit];
    if (hit.page != m_page)
        goToPage(hit.page);
    else
        applyZoom();
    // Bring the hit into sight at zooms that show part of the page.
    const double scale = pixelsPerMm();
    const QPointF centre = hit.boxMm.center() * scale + QPointF(kPaperGap, kPaperGap);
    m_scroll->ensureVisible(int(centre.x()), int(centre.y()), 80, 80);
}

// Output

namespace {

// The pages the dialog chose (from 0), each once, in the order typed: "2", "2-3", "1,3",
// the current page, or all.
QList<int> chosenPages(const QPrinter& printer, int pageCount, int currentPage)
{
    QList<int> pages;
    const auto add = [&](int from, int to) { // 1-based, inclusive
        for (int page = std::max(from, 1); page <= std::min(to, pageCount); ++page) {
            if (!pages.contains(page - 1))
                pages << page - 1;
        }
    };
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        if (!printer.pageRanges().isEmpty()) {
            for (const QPageRanges::Range& range : printer.pageRanges().toRangeList())
                add(range.from, range.to);
        } else {
            add(printer.fromPage() > 0 ? printer.fromPage() : 1,
                printer.toPage() > 0 ? printer.toPage() : pageCount);
        }
        break;
    case QPrinter::CurrentPage:
        add(currentPage + 1, currentPage + 1);
        break;
    default:
        add(1, pageCount);
        break;
    }
    return pages;
}

} // namespace

void PrintPreview::print()
{
    // Without a printer the print dialog offers only "print to file", which would save a
    // Report.pdf somewhere unasked: the guard is sent to "Salvar" instead.
    QStringList printers;
    QString unreachable;
    try {
        printers = ReportDialogs::instance().printers();
    } catch (const std::runtime_error& e) {
        unreachable = QString::fromStdString(e.what());
    }
    if (printers.isEmpty()) {
        QString text = QStringLiteral("Não há impressora disponível para imprimir o relatório.");
        if (!unreachable.isEmpty())
            text += QLatin1Char('\n') + unreachable;
        if (m_options.canSave)
            text += QStringLiteral("\nUse \"Salvar\" para gravar o relatório em PDF.");
        Messages::warning(text);
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Report"));
    printer.setPageSize(QPageSize(m_document->pageSizeMm(), QPageSize::Millimeter));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    printer.setFromTo(1, m_document->pageCount());
    if (!ReportDialogs::instance().choosePrinter(this, printer))
        return;
    const QList<int> pages = chosenPages(printer, m_document->pageCount(), m_page);
    if (pages.isEmpty())
        throw failure(QStringLiteral("As páginas escolhidas não existem no relatório (1 a %1).")
                          .arg(m_document->pageCount()));

    if (printer.outputFormat() == QPrinter::PdfFormat) {
        reports::renderPages(*m_document, printer, pages, [&printer] { printer.abort(); });
        if (printer.printerState() == QPrinter::Error)
            throw failure(
                QStringLiteral("O arquivo \"%1\" não pôde ser gravado.").arg(printer.outputFileName()));
        return;
    }
    if (printer.printerName().isEmpty())
        throw failure(QStringLiteral("Nenhuma impressora foi escolhida para imprimir o relatório."));

    // A queue of the print server: the chosen pages go as one PDF job through our own
    // connection, so a refused or lost job is known. The dialog's own page selection is
    // not passed on: the server would pick pages again among those already picked.
    CupsJob job;
    job.queue = printer.printerName();
    job.title = QStringLiteral("Report");
    job.format = "application/pdf";
    job.document = reports::pdfOfPages(*m_document, pages);
    job.options = {{"copies", QByteArray::number(std::max(printer.copyCount(), 1))}};
    if (printer.copyCount() > 1)
        job.options.append(
            qMakePair(QByteArray("multiple-document-handling"),
                      QByteArray(printer.collateCopies() ? "separate-documents-collated-copies"
                                                         : "separate-documents-uncollated-copies")));
    if (printer.duplex() == QPrinter::DuplexLongSide)
        job.options.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-long-edge")));
    else if (printer.duplex() == QPrinter::DuplexShortSide)
        job.options.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-short-edge")));
    CupsJob::Outcome outcome = CupsJob::Outcome::Accepted;
    runOffThread([&] { outcome = job.submit(Deadline(std::chrono::seconds(30))); });
    if (outcome == CupsJob::Outcome::Waiting)
        Messages::information(QStringLiteral("A impressora da fila \"%1\" está parada: o relatório ficou "
                                             "aguardando na fila e será impresso quando ela for liberada.")
                                  .arg(job.queue));
}

void PrintPreview::save()
{
    // A user without a documents folder is offered the home folder instead.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    const QString proposed = QDir(folder).filePath(QStringLiteral("Report.pdf"));
    QString path = ReportDialogs::instance().saveFileName(this, proposed, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    reports::writePdf(*m_document, path);
}
