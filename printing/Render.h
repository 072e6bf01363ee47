#pragma once

#include "printing/PagedDocument.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QPagedPaintDevice;

namespace reports {

// Paints pages fromPage..toPage (from 0; -1 for the last) onto a printer or PDF writer,
// one sheet each, at the document's paper size. Throws std::runtime_error with a
// message for the guard when the device cannot be painted, and passes on the error of a
// page that cannot be drawn (a photograph the database failed to give), after calling
// abandon while the device is still being painted (a printer aborts its job there).
void renderDocument(const PagedDocument& document, QPagedPaintDevice& device, int fromPage = 0,
                    int toPage = -1, const std::function<void()>& abandon = {});
// Paints the given pages (from 0, in the order given) one sheet each; as renderDocument.
void renderPages(const PagedDocument& document, QPagedPaintDevice& device, const QList<int>& pages,
                 const std::function<void()>& abandon = {});

// The given pages as a PDF document in memory, for a print server job.
QByteArray pdfOfPages(const PagedDocument& document, const QList<int>& pages);

// Saves the whole document as a PDF file. The file appears under its name only when
// complete; throws std::runtime_error with a message for the guard when the place cannot
// be written (missing folder, no permission, disk full).
void writePdf(const PagedDocument& document, const QString& path);

} // namespace reports
