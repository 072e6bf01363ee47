/*
 * Turns a print dialog's page choice into the list of page indices to print. Every choice becomes
 * 1-based inclusive ranges, and all ranges are checked against the page count before any is
 * expanded. The pages are then marked in a per-page flag list, which merges overlaps and
 * duplicates and yields indices from 0 in ascending order. A bad choice throws std::runtime_error
 * with a message saying nothing was printed.
 */
#include "widgets/PrintChoice.h"

#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace {

// A page number: digits only, at least 1, small enough to hold.
std::optional<int> pageNumber(const QString& text)
{
    const QString digits = text.trimmed();
    // Signs, inner spaces and an empty item are refused here; toInt then fails on a value too big
    // for an int.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    bool ok = false;
    const int page = digits.toInt(&ok);
    if (!ok || page < 1)
        return std::nullopt;
    return page;
}

[[noreturn]] void refuse(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

std::optional<QList<QPair<int, int>>> parsePageList(const QString& text)
{
    QList<QPair<int, int>> ranges;
    for (const QString& item : text.split(u',')) {
        // A single number has one end, so front and back are the same: "3" gives the range (3, 3)
        // and "2-4" gives (2, 4), while "4-2" and "1-2-3" are refused.
        const QStringList ends = item.split(u'-');
        if (ends.size() > 2)
            return std::nullopt;
        const std::optional<int> from = pageNumber(ends.front());
        const std::optional<int> to = pageNumber(ends.back());
        if (!from || !to || *from > *to)
            return std::nullopt;
        ranges.append({*from, *to});
    }
    return ranges;
}

QList<int> chosenPages(const PrintChoice& choice, int pageCount, int currentPage)
{
    QList<QPair<int, int>> ranges;
    switch (choice.pages) {
    case PrintChoice::Pages::All:
        // With zero pages this is (1, 0), which marks nothing and ends in the refusal below.
        ranges.append({1, pageCount});
        break;
    case PrintChoice::Pages::Current:
        // currentPage counts from 0; the ranges count from 1.
        ranges.append({currentPage + 1, currentPage + 1});
        break;
    case PrintChoice::Pages::FromTo:
        if (choice.from < 1 || choice.from > choice.to)
            refuse(QStringLiteral("O intervalo de páginas de %1 até %2 não é válido; nada foi impresso.")
                       .arg(choice.from)
                       .arg(choice.to));
        ranges.append({choice.from, choice.to});
        break;
    case PrintChoice::Pages::List: {
        const auto typed = parsePageList(choice.list);
        if (!typed)
            refuse(QStringLiteral("As páginas \"%1\" não foram entendidas; escreva, por exemplo, \"1,3\" ou "
                                  "\"2-4\". Nada foi impresso.")
                       .arg(choice.list.trimmed()));
        ranges = *typed;
        break;
    }
    }
    // Checked before anything is expanded, so a huge range costs nothing.
    for (const auto& [from, to] : ranges) {
        if (to <= pageCount)
            continue;
        if (from == to)
            refuse(QStringLiteral("A página %1 não existe no relatório (páginas 1 a %2); nada foi impresso.")
                       .arg(from)
                       .arg(pageCount));
        refuse(
            QStringLiteral("As páginas %1 a %2 passam da última página do relatório (%3); nada foi impresso.")
                .arg(from)
                .arg(to)
                .arg(pageCount));
    }
    // For 5 pages and "3,1-2,2", pages 1 to 3 are flagged once each and the result is 0, 1, 2.
    QList<bool> chosen(pageCount, false);
    for (const auto& [from, to] : ranges) {
        for (int page = from; page <= to; ++page)
            chosen[page - 1] = true;
    }
    QList<int> pages;
    for (int page = 0; page < pageCount; ++page) {
        if (chosen[page])
            pages << page;
    }
    if (pages.isEmpty())
        refuse(QStringLiteral("O relatório não tem páginas para imprimir."));
    return pages;
}
