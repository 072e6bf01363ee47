/*
 * Portuguese wording: singular only for exactly one, plural otherwise.
 */
#include "config/SecondsText.h"

QString secondsText(long long seconds)
{
    return seconds == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(seconds);
}
