#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// What the guard chose in the print dialog: where the report goes, which pages, how many
// copies and how.
struct PrintChoice
{
    enum class Pages
    {
        All,
        Current,
        FromTo, // `from` to `to`, from 1
        List    // `list` as typed: "1,3", "2-4", "1, 3-5"
    };
    enum class Sides
    {
        OneSided,
        LongEdge,
        ShortEdge
    };

    QString printer; // a queue of the print server; ignored when `file` is set
    QString file;    // "Imprimir em arquivo": the PDF written instead
    Pages pages = Pages::All;
    int from = 1;
    int to = 1;
    QString list;
    int copies = 1;
    bool collate = true;
    Sides sides = Sides::OneSided;
};

// A typed page list as ranges (from 1, inclusive): items "N" or "N-M" with 1 <= N <= M,
// separated by commas, spaces around them allowed. Anything else ("3-2", "0", "4-",
// "1,,3", a number too big to hold) is refused: std::nullopt.
std::optional<QList<QPair<int, int>>> parsePageList(const QString& text);

// The pages (from 0) a choice prints, in ascending order, each once whatever the order
// or overlap typed. Throws std::runtime_error with a message for the guard when the list
// is refused or names a page the report does not have: nothing is printed then.
QList<int> chosenPages(const PrintChoice& choice, int pageCount, int currentPage);
