/*
 * Writes a table into an XLSX workbook with libxlsxwriter. The workbook is created at the
 * PendingFile's temporary path and renamed into place only after workbook_close succeeds. The
 * constructor sets up the sheet, the cell formats, column widths, a frozen header row and an
 * autofilter. addRow writes one row per call at m_row, passing each value through cellValue first.
 * finish closes the workbook and commits it. Every library error becomes a std::runtime_error that
 * names the final path and gives a Portuguese reason from reason().
 */
#include "exports/XlsxTableWriter.h"

#include <QDate>
#include <QFile>
#include <QTime>

#include <xlsxwriter.h>

#include <stdexcept>

namespace exports {

namespace {

QString reason(lxw_error error)
{
    // Known failures get a reason the guard can act on. All the zip errors share one message,
    // which points at disk space.
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("memória insuficiente");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("o arquivo não pôde ser criado (a pasta existe e aceita gravação?)");
    case LXW_ERROR_CREATING_TMPFILE:
        return QStringLiteral("não foi possível criar os arquivos temporários da planilha");
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("não foi possível ler os arquivos temporários da planilha");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("falha ao compactar a planilha (disco cheio?)");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("um texto passa dos 32.767 caracteres que uma célula comporta");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return QStringLiteral("linhas ou colunas demais para uma planilha (até 1.048.576 linhas)");
    default:
        break;
    }
    // Any other code keeps its number and the library's own text.
    return QStringLiteral("erro %1 da biblioteca de planilhas (%2)")
        .arg(int(error))
        .arg(QString::fromUtf8(lxw_strerror(error)));
}

[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw std::runtime_error(
        QStringLiteral("Não foi possível exportar a planilha \"%1\": %2.").arg(path, why).toStdString());
}

void check(lxw_error error, const QString& path)
{
    if (error != LXW_NO_ERROR)
        fail(path, reason(error));
}

template <typename T> T* checked(T* handle, const QString& path)
{
    // A null handle is reported as a memory failure.
    if (!handle)
        fail(path, reason(LXW_ERROR_MEMORY_MALLOC_FAILED));
    return handle;
}

lxw_datetime toDateTime(const QDate& date)
{
    return lxw_datetime{date.year(), date.month(), date.day(), 0, 0, 0};
}

lxw_datetime toDateTime(const QTime& time)
{
    // A date of zeros is a time of day only.
    return lxw_datetime{0, 0, 0, time.hour(), time.minute(), double(time.second())};
}

} // namespace

// This runs only while m_workbook still owns the workbook. finish releases the workbook before
// closing it, so a closed workbook is never freed here.
void XlsxTableWriter::WorkbookFree::operator()(lxw_workbook* workbook) const
{
    // Abandoned unfinished: freed without writing anything.
    lxw_workbook_free(workbook);
}

XlsxTableWriter::XlsxTableWriter(const QString& path, const QString& sheetName, const QList<Column>& columns)
    : m_columns(columns), m_pending(path)
{
    // Messages name the final path the guard chose, not the temporary file the library writes.
    const QString& shown = m_pending.finalPath();
    const QByteArray temporary = QFile::encodeName(m_pending.temporaryPath());
    lxw_workbook_options options{};
    // constant_memory keeps only the current row in memory, so rows must arrive in order.
    // use_zip64 lets large exports grow past the classic zip limits.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    m_workbook.reset(workbook_new_opt(temporary.constData(), &options));
    if (!m_workbook)
        fail(shown, reason(LXW_ERROR_MEMORY_MALLOC_FAILED));
    // A sheet name takes at most 31 characters and none of []:*?/\ .
    QString name = sheetName;
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        name.replace(c, QLatin1Char(' '));
    // For example, Visitas [A/B] becomes Visitas  A B after the replacements. Cutting to 31
    // characters comes before trimming, so a space left at the cut is removed.
    name = name.left(31).trimmed();
    // A name left empty falls back to Planilha1.
    const QByteArray sheet = (name.isEmpty() ? QStringLiteral("Planilha1") : name).toUtf8();
    check(workbook_validate_sheet_name(m_workbook.get(), sheet.constData()), shown);
    m_sheet = checked(workbook_add_worksheet(m_workbook.get(), sheet.constData()), shown);

    lxw_format* header = checked(workbook_add_format(m_workbook.get()), shown);
    format_set_bold(header);
    format_set_bottom(header, LXW_BORDER_THIN);
    m_date = checked(workbook_add_format(m_workbook.get()), shown);
    format_set_num_format(m_date, "dd/mm/yyyy");
    format_set_align(m_date, LXW_ALIGN_LEFT);
    m_time = checked(workbook_add_format(m_workbook.get()), shown);
    format_set_num_format(m_time, "hh:mm:ss");
    format_set_align(m_time, LXW_ALIGN_LEFT);

    // Widths and the frozen header go before any row: constant-memory mode writes
    // rows out as they come.
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        check(worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), m_columns[i].width, nullptr), shown);
    // Freezing one row keeps the captions visible while scrolling; no column is frozen.
    worksheet_freeze_panes(m_sheet, 1, 0);
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        check(worksheet_write_string(m_sheet, 0, lxw_col_t(i), m_columns[i].caption.toUtf8().constData(),
                                     header),
              shown);
    // With no columns there is no range to filter, so no autofilter is set.
    if (!m_columns.isEmpty())
        check(worksheet_autofilter(m_sheet, 0, 0, 0, lxw_col_t(m_columns.size() - 1)), shown);
}

XlsxTableWriter::~XlsxTableWriter() = default;

void XlsxTableWriter::addRow(const QVariantList& values)
{
    const QString& shown = m_pending.finalPath();
    if (!m_workbook)
        fail(shown, QStringLiteral("a planilha já foi fechada"));
    // The row limit is checked before any cell is written, so a full sheet rejects the whole row.
    if (m_row >= kMaxRows)
        fail(shown, reason(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const QVariant value = cellValue(values.value(i), m_columns[i].type);
        const auto col = lxw_col_t(i);
        lxw_error error = LXW_NO_ERROR;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
            // Null values leave the cell unwritten, and so do empty texts in the default branch.
            continue;
        case QMetaType::QDate: {
            lxw_datetime stamp = toDateTime(value.toDate());
            error = worksheet_write_datetime(m_sheet, m_row, col, &stamp, m_date);
            break;
        }
        case QMetaType::QTime: {
            lxw_datetime stamp = toDateTime(value.toTime());
            error = worksheet_write_datetime(m_sheet, m_row, col, &stamp, m_time);
            break;
        }
        case QMetaType::LongLong:
            // Integers are written as plain numbers with no cell format.
            error = worksheet_write_number(m_sheet, m_row, col, double(value.toLongLong()), nullptr);
            break;
        default: {
            const QString text = value.toString();
            if (text.isEmpty())
                continue;
            error = worksheet_write_string(m_sheet, m_row, col, text.toUtf8().constData(), nullptr);
            break;
        }
        }
        // The first failing cell throws. Cells before it in the row are already written, and m_row
        // does not advance.
        check(error, shown);
    }
    ++m_row;
}

void XlsxTableWriter::finish()
{
    const QString& shown = m_pending.finalPath();
    if (!m_workbook)
        fail(shown, QStringLiteral("a planilha já foi fechada"));
    // workbook_close() frees the workbook whatever it answers.
    check(workbook_close(m_workbook.release()), shown);
    // Only a successful close reaches the rename. If the close fails, the temporary file is
    // removed when m_pending is destroyed.
    m_pending.commit();
}

} // namespace exports
