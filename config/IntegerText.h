#pragma once

#include <QString>

// The conversion of a typed text to a 32-bit decimal integer (sign and leading zeros
// allowed, nothing else). Throws std::runtime_error with the platform's conversion text
// "'<text>' is not a valid integer value", which the standard error box shows.
int integerFromText(const QString& text);
