#pragma once

#include <QString>

// A whole number of seconds as a message says it: "1 segundo", "10 segundos".
QString secondsText(long long seconds);
