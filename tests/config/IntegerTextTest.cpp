/*
 * Checks integerFromText. Signed decimal texts that fit in an int convert, and every other text
 * throws runtime_error with a fixed message that quotes the text in single quotes.
 */
#include "config/IntegerText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(IntegerText, TakesSignedDecimalsWithLeadingZerosAndRefusesTheRest)
{
    // 2147483647, the largest int, is accepted. 2147483648 is one more and appears in the refused
    // list below.
    const struct
    {
        const char* text;
        int value;
    } good[] = {{"001", 1}, {"0", 0}, {"-5", -5}, {"+12", 12}, {"2147483647", 2147483647}};
    for (const auto& c : good)
        EXPECT_EQ(integerFromText(QString::fromLatin1(c.text)), c.value) << c.text;
    // "12\n" used to pass: the pattern's end matched before a final line feed.
    for (const char* text :
         {"", "ABC", "2147483648", " 1", "1.0", "0x1F", "12\n", "\n12", "1\n2", "\xd9\xa1"}) {
        try {
            integerFromText(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            // The message must match exactly, so the quoted text keeps any line feed or non-ASCII
            // digit just as it was given.
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST(IntegerText, ErrorShowsTheWholeTextPastANul)
{
    try {
        integerFromText(QStringLiteral("1") + QChar(u'\0') + QStringLiteral("2"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The NUL appears as U+2400, so the 2 after it is still in the message.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("'1\u24002' is not a valid integer value"));
    }
}

} // namespace
