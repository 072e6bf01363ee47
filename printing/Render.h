#pragma once

#include "printing/PagedDocument.h"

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
// painted.
bool renderDocument(const PagedDocument& document, QPagedPaintDevice& device, int fromPage = 0,
                    int toPage = -1, const RenderProgress& progress = {});

// Saves the whole document as a PDF file. The file appears under its name only when
// complete: a job `progress` stopped (false returned) or that failed leaves no file there,
// and an existing one as it was. Throws std::runtime_error with a message for the guard
// when the place cannot be written (missing folder, no permission, disk full).
bool writePdf(const PagedDocument& document, const QString& path, const RenderProgress& progress = {});

} // namespace reports
