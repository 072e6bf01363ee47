#pragma once

#include <QString>

// A typed or stored text quoted in an error message. Exceptions carry their message as
// a C string, which would end at a NUL the text holds (a pasted one): it shows as "␀".
inline QString quotedInError(QString text)
{
    return text.replace(QChar(u'\0'), QChar(u'\u2400'));
}
