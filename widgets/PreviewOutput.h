#pragma once

#include "printing/PagedDocument.h"

class QWidget;

// What the print preview sends out: the document to a printer the guard chooses, or to a
// PDF file. Errors are thrown as std::runtime_error with a message for the guard.
class PreviewOutput
{
public:
    // currentPage (from 0) is what "Página atual" in the print dialog prints; with no
    // printer the guard is told so, and pointed to "Salvar" when the report can be saved.
    static void print(QWidget* parent, const reports::PagedDocument& document, int currentPage, bool canSave);
    static void save(QWidget* parent, const reports::PagedDocument& document);
};
