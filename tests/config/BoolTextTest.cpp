/*
 * Checks boolFromText under Brazilian regional settings. A table of texts, each paired with the
 * bool it must give or with nullopt for an error, runs through a parameterised test. Two more
 * tests check that the error message quotes the offending text in full.
 */
#include "config/BoolText.h"
#include "config/RegionalFormats.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct BoolCase
{
    const char* text;
    std::optional<bool> expected; // nullopt: a conversion error
};

class BoolTextTest : public ::testing::TestWithParam<BoolCase>
{};

TEST_P(BoolTextTest, ConvertsUnderBrazilianSettings)
{
    const BoolCase& c = GetParam();
    const RegionalFormats br = RegionalFormats::brazilian();
    // A case with a value must convert to exactly that value; a nullopt case must throw
    // runtime_error.
    if (c.expected) {
        EXPECT_EQ(boolFromText(QString::fromUtf8(c.text), br), *c.expected) << c.text;
    } else {
        EXPECT_THROW(boolFromText(QString::fromUtf8(c.text), br), std::runtime_error) << c.text;
    }
}

// Under these settings the decimal separator is a comma. So "1,5" is a nonzero number and reads
// true, while "1.5" is refused. Word forms are accepted only as true or false, in any letter case.
const BoolCase kCases[] = {
    {"1", true},
    {"-1", true},
    {"0", false},
    {"1,5", true},
    {"0,0", false},
    {"true", true},
    {"TRUE", true},
    {"True", true},
    {"false", false},
    {"FALSE", false},
    {"yes", {}},
    {"", {}},
    {"sim", {}},
    {"1.5", {}},
    {"truee", {}},
    // The locale reads these as numbers; they used to mean true.
    {"nan", {}},
    {"NaN", {}},
    {"inf", {}},
    {"-inf", {}},
    {"infinity", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BoolTextTest, ::testing::ValuesIn(kCases));

TEST(BoolText, ErrorNamesTheText)
{
    try {
        boolFromText(QStringLiteral("talvez"), RegionalFormats::brazilian());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("talvez"), std::string::npos);
    }
}

// The text holds a NUL between the two words, so this checks that the message does not stop at the
// NUL.
TEST(BoolText, ErrorShowsTheWholeTextPastANul)
{
    try {
        boolFromText(QStringLiteral("sim") + QChar(u'\0') + QStringLiteral("talvez"),
                     RegionalFormats::brazilian());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The NUL appears in the message as the visible symbol U+2400, so the word after it still
        // shows.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("'sim\u2400talvez' não é um valor booleano válido"));
    }
}

} // namespace
