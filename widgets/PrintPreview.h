#pragma once

#include "printing/PagedDocument.h"

#include <QDialog>
#include <QList>
#include <QTimer>

#include <chrono>

#include <memory>

class QAction;
class QActionGroup;
class QIntValidator;
class QLabel;
class QLineEdit;
class QScrollArea;
class PageView;
class PreviewSidePanel;

// The one print preview of every report: the current page as paper on a grey
// background, page navigation, zoom, a side panel with the page outline and
// thumbnails, text search with the hits marked on the page, printing and (where the
// report allows it) saving as PDF. A long report's pages are laid out a slice at a time
// on the window's thread after the first one is shown.
class PrintPreview : public QDialog
{
    Q_OBJECT

public:
    enum class Zoom
    {
        WholePage,
        PageWidth,
        Actual
    };

    struct Options
    {
        bool canSave = true; // some reports are only printed
    };

    PrintPreview(std::shared_ptr<const reports::PagedDocument> document, Options options,
                 QWidget* parent = nullptr);
    ~PrintPreview() override;

    // Shows the document modally until the guard closes the preview.
    static void run(std::shared_ptr<const reports::PagedDocument> document, Options options, QWidget* parent);

    const reports::PagedDocument& document() const { return *m_document; }
    int currentPage() const { return m_page; } // from 0
    void goToPage(int page);                   // clamped to the document
    Zoom zoom() const { return m_zoom; }
    void setZoom(Zoom zoom);
    double pixelsPerMm() const;

    void print();
    void save();
    void findNext();
    void findPrevious();
    // The hits of the search text, and which of them is current (-1: none yet).
    const QList<reports::TextHit>& hits() const { return m_hits; }
    int currentHit() const { return m_hit; }

    // The longest the window's thread lays out pages before it answers again.
    static constexpr std::chrono::milliseconds kSlice{8};

Q_SIGNALS:
    // Pagination finished or failed.
    void paginationEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolBar(class QToolBar* bar);
    void updatePageControls();
    void updatePageCount(); // leaves the page field alone: the guard may be typing in it
    void applyZoom();
    void searchTextEdited();
    void findFrom(int step);
    void pageFieldEntered();
    void paginateSlice();
    void goToPageWhenReady(int page);
    // Lays out the remaining pages under a progress dialog; false when the guard cancels
    // or pagination fails.
    bool waitForAllPages();

    std::shared_ptr<const reports::PagedDocument> m_document;
    Options m_options;
    int m_page = 0;
    Zoom m_zoom = Zoom::WholePage;
    QList<reports::TextHit> m_hits;
    QString m_hitsText; // the text m_hits were searched for
    int m_hit = -1;
    QTimer m_paginator;
    int m_pendingPage = -1; // asked for before it was laid out (End: the last)

    QScrollArea* m_scroll = nullptr;
    PageView* m_view = nullptr;
    QLineEdit* m_pageField = nullptr;
    QIntValidator* m_pageValidator = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_searchResult = nullptr;
    PreviewSidePanel* m_sidePanel = nullptr;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QActionGroup* m_zoomGroup = nullptr;
};
