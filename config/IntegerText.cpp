/*
 * Parses a whole string as a base-10 int with an optional sign, and otherwise throws runtime_error
 * quoting the text.
 */
#include "config/IntegerText.h"

#include "config/ErrorText.h"

#include <QRegularExpression>

#include <stdexcept>

int integerFromText(const QString& text)
{
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    bool ok = false;
    // The pattern rejects blanks, hex and empty text, and toInt fails on values outside int range,
    // so both cases throw.
    const int value = decimal.match(text).hasMatch() ? text.toInt(&ok, 10) : 0;
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("'%1' is not a valid integer value").arg(quotedInError(text)).toStdString());
    return value;
}
