#include "printing/Render.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <unistd.h>

namespace reports {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QString cannotSave(const QString& path, const QString& reason)
{
    return QStringLiteral("Não foi possível salvar o arquivo \"%1\": %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString reasonOf(const QSaveFile& file)
{
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("sem permissão para gravar nessa pasta.");
    case QFileDevice::WriteError:
    case QFileDevice::ResizeError:
        return QStringLiteral("a gravação falhou; verifique o espaço livre no disco.");
    case QFileDevice::RenameError:
        return QStringLiteral("o arquivo existente não pôde ser substituído.");
    default:
        return QStringLiteral("o arquivo não pôde ser criado nessa pasta.");
    }
}

} // namespace

bool renderDocument(const PagedDocument& document, QPagedPaintDevice& device, int fromPage, int toPage,
                    const RenderProgress& progress, const std::function<void()>& abandon)
{
    const int last = toPage < 0 ? document.pageCount() - 1 : std::min(toPage, document.pageCount() - 1);
    QList<int> pages;
    for (int page = std::max(fromPage, 0); page <= last; ++page)
        pages << page;
    return renderPages(document, device, pages, progress, abandon);
}

bool renderPages(const PagedDocument& document, QPagedPaintDevice& device, const QList<int>& pages,
                 const RenderProgress& progress, const std::function<void()>& abandon)
{
    if (pages.isEmpty())
        return true;

    const QSizeF paper = document.pageSizeMm();
    device.setPageSize(QPageSize(paper, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    device.setPageOrientation(paper.width() > paper.height() ? QPageLayout::Landscape
                                                             : QPageLayout::Portrait);
    // A printer may keep margins it cannot print in; the offset below accounts for them.
    device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);

    QPainter painter;
    if (!painter.begin(&device))
        fail(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const int page = pages[i];
        if (progress && !progress(int(i) + 1, int(pages.size()))) {
            painter.end();
            return false;
        }
        if (i > 0 && !device.newPage()) {
            painter.end();
            fail(QStringLiteral("A impressão do relatório falhou na página %1.").arg(page + 1));
        }
        // The painter starts at the printable area's corner in device pixels; the
        // document draws in millimetres from the paper's corner.
        const QRectF printable = device.pageLayout().paintRect(QPageLayout::Millimeter);
        painter.save();
        painter.scale(device.logicalDpiX() / 25.4, device.logicalDpiY() / 25.4);
        painter.translate(-printable.left(), -printable.top());
        try {
            document.paintPage(page, painter);
        } catch (...) {
            // Before the painter ends: ending it would hand the pages so far over as a
            // finished job.
            if (abandon)
                abandon();
            throw;
        }
        painter.restore();
    }
    if (!painter.end())
        fail(QStringLiteral("A impressão do relatório não pôde ser concluída."));
    return true;
}

QByteArray pdfOfPages(const PagedDocument& document, const QList<int>& pages, const RenderProgress& progress)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    bool whole = false;
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("Report"));
        writer.setCreator(QStringLiteral("Vexorin"));
        whole = renderPages(document, writer, pages, progress);
    }
    return whole ? pdf : QByteArray();
}

bool writePdf(const PagedDocument& document, const QString& path, const RenderProgress& progress,
              const BlockingRunner& runBlocking)
{
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        fail(cannotSave(path, QStringLiteral("a pasta não existe.")));
    if (target.isDir())
        fail(cannotSave(path, QStringLiteral("já existe uma pasta com esse nome.")));
    if (target.exists() && !target.isWritable())
        fail(cannotSave(path, QStringLiteral("o arquivo existente é somente leitura.")));

    // Written beside the chosen name and renamed over it only when complete, so a
    // failure never leaves a truncated PDF under that name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(cannotSave(path, reasonOf(file)));
    bool whole = false;
    {
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Report"));
        writer.setCreator(QStringLiteral("Vexorin"));
        whole = renderDocument(document, writer, 0, -1, progress);
    }
    if (!whole) {
        // Nothing goes under the chosen name; the file beside it is removed.
        file.cancelWriting();
        return false;
    }
    // The commit's own sync would wait for every page of a 200 MB file to reach the disk
    // on the caller's thread; the sync is done first through `runBlocking`, leaving the
    // commit only a rename. A failed sync must fail the save here: the kernel reports a
    // write-back error once, so the commit's second sync could well succeed.
    if (!file.flush())
        fail(cannotSave(path, reasonOf(file)));
    const int fd = file.handle();
    int syncError = 0;
    const auto sync = [fd, &syncError] {
        int rc;
        do
            rc = ::fdatasync(fd);
        while (rc != 0 && errno == EINTR);
        syncError = rc == 0 ? 0 : errno;
    };
    if (runBlocking)
        runBlocking(sync);
    else
        sync();
    if (syncError != 0) {
        file.cancelWriting();
        fail(cannotSave(path, QStringLiteral("a gravação falhou; verifique o espaço livre no disco.")));
    }
    if (!file.commit())
        fail(cannotSave(path, reasonOf(file)));
    return true;
}

} // namespace reports
