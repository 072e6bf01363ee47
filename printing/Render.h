#pragma once

#include "printing/PagedDocument.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QPagedPaintDevice;

namespace reports {

// Told before each sheet is painted: its place in the job (from 1) and the job's sheets.
// Returns false to stop the job there.
using RenderProgress = std::function<bool(int sheet, int sheets)>;

// Paints pages fromPage..toPage (from 0; -1 for the last) onto a printer or PDF writer,
// one sheet each, at the document's paper size. Returns false when `progress` stopped it
// (a printer's job should be aborted by then, so ending the painter sends nothing).
// Throws std::runtime_error with a message for the guard when the device cannot be
// painted, and passes on the error of a page that cannot be drawn (a photograph the
// database failed to give), after calling `abandon` while the device is still being
// painted (a printer aborts its job there).
bool renderDocument(const PagedDocument& document, QPagedPaintDevice& device, int fromPage = 0,
                    int toPage = -1, const RenderProgress& progress = {},
                    const std::function<void()>& abandon = {});
// Paints the given pages (from 0, in the order given) one sheet each; as renderDocument.
bool renderPages(const PagedDocument& document, QPagedPaintDevice& device, const QList<int>& pages,
                 const RenderProgress& progress = {}, const std::function<void()>& abandon = {});

// The given pages as a PDF document in memory, for a print server job; empty when
// `progress` stopped it.
QByteArray pdfOfPages(const PagedDocument& document, const QList<int>& pages,
                      const RenderProgress& progress = {});

// Runs blocking work and returns when it has ended, passing on what it throws; the
// default runs it right here.
using BlockingRunner = std::function<void(const std::function<void()>& work)>;

// Saves the whole document as a PDF file. The file appears under its name only when
// complete: a job `progress` stopped (false returned) or that failed leaves no file there,
// and an existing one as it was. Throws std::runtime_error with a message for the guard
// when the place cannot be written (missing folder, no permission, disk full). The wait
// for the written file to reach the disk goes through `runBlocking`, so a window can keep
// its event loop turning meanwhile.
bool writePdf(const PagedDocument& document, const QString& path, const RenderProgress& progress = {},
              const BlockingRunner& runBlocking = {});

} // namespace reports
