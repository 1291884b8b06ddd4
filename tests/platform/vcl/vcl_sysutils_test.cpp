/*
 * Checks the conversions between numbers, dates and text with tables of inputs and expected
 * results. The conversions read separators, names and default formats from one process-wide
 * settings object, so a test that changes it first creates a SettingsGuard, which puts the old
 * values back. Reading functions are checked in their throwing, Try and default-value forms on the
 * same texts, so the forms cannot drift apart. Dates are day numbers with the time as a fraction,
 * and most date cases use one fixed day.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "platform/vcl/SysUtils.h"

namespace {
using vcl::FormatSettings;

// Restores the process-wide settings a test changes.
class SettingsGuard {
 public:
  // Takes a full copy of the settings. FormatSettings() returns a reference to the shared object,
  // so the assignment in the destructor restores it, even when a failed assertion leaves the test
  // early.
  SettingsGuard() : saved_(FormatSettings()) {}
  ~SettingsGuard() { FormatSettings() = saved_; }

 private:
  vcl::TFormatSettings saved_;
};

TEST(FormatSettings, DefaultsAndOneInstance) {
  const auto& fs = FormatSettings();
  EXPECT_EQ(&fs, &FormatSettings());
  EXPECT_EQ(fs.DecimalSeparator, '.');
  EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(fs.LongMonthNames[0], "\xDF\xED\xE2\xE0\xF0\xFC");  // Январь
  EXPECT_EQ(fs.ShortDayNames[0], "\xC2\xF1");                    // Вс
}

// Plain notation covers up to 15 digits before the point: 999999999999999 stays plain and 1E15
// does not. At the small end 0.0001 is plain and 1E-5 is not. A 16-digit number is rounded to 15,
// so 1234567890123456 ends in ...346E15.
TEST(FloatToStr, GeneralFormatWith15SignificantDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {1E20, "1E20"},
      {1.5E-7, "1.5E-7"},
      {-1.5E-7, "-1.5E-7"},
      {0.0001, "0.0001"},
      {1E-5, "1E-5"},
      {0.00012345, "0.00012345"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1E15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {100, "100"},
      {1.5E300, "1.5E300"},
      {-1E-300, "-1E-300"},
      {12345.678, "12345.678"},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::FloatToStr(c.value), c.text) << c.text;
}

TEST(FloatToStr, SpecialValues) {
  EXPECT_EQ(vcl::FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(vcl::FloatToStr(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(vcl::FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FloatToStr, UsesTheLocaleDecimalSeparator) {
  SettingsGuard guard;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(vcl::FloatToStr(2.5), "2,5");
  EXPECT_EQ(vcl::FloatToStr(1.5E-7), "1,5E-7");
  EXPECT_EQ(vcl::FloatToStr(-0.0001), "-0,0001");
  EXPECT_EQ(vcl::StrToFloat("2,5"), 2.5);
  EXPECT_THROW(vcl::StrToFloat("2.5"), vcl::EConvertError);
}

TEST(FloatToStr, IgnoresTheCLocale) {
  // A library that switches the C locale must not change the system's numbers.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The pointer setlocale returned may be overwritten by the next call, so the name is copied
  // before the locale is switched.
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(vcl::FloatToStr(2.5), "2.5");
  EXPECT_EQ(vcl::StrToFloat("2.5"), 2.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Blanks at both ends are skipped, and digits may be missing on one side of the point. 1E-400 is
// too small for a double and becomes 0 instead of failing.
TEST(StrToFloat, AcceptedTexts) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0},         {"1.5", 1.5},   {"-1.5", -1.5}, {"+2", 2},        {" 3.25 ", 3.25},
      {".5", 0.5},      {"5.", 5},      {"1E3", 1000},  {"1e-3", 0.001},  {"2.5E+2", 250},
      {"1E-400", 0},    {"007", 7},     {"-0", 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_TRUE(vcl::TryStrToFloat(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_DOUBLE_EQ(vcl::StrToFloat(c.text), c.value) << c.text;
  }
}

// A number too large, such as 1E999, is refused, unlike one too small. INF and NAN are refused
// too, although FloatToStr writes them. A failed Try call must leave the variable at 42.
TEST(StrToFloat, RejectedTextsRaiseConvertError) {
  for (const char* text : {"", " ", "abc", "1.5.2", "1,5", "1e", "e5", "1e+", "--1", "+-1", "++1",
                           "1 2", "1e5.5", "1E999", "INF", "NAN", "0x10", "$10", "."}) {
    double v = 42;
    EXPECT_FALSE(vcl::TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, 42) << text;
    EXPECT_THROW(vcl::StrToFloat(text), vcl::EConvertError) << text;
  }
}

TEST(StrToFloat, ReadsBackWhatFloatToStrWrote) {
  for (double v : {0.1, -123.456, 1E20, 1.5E-7, 1E-5, 123456789012345.0, 3.14159265358979}) {
    EXPECT_DOUBLE_EQ(vcl::StrToFloat(vcl::FloatToStr(v)), v);
  }
}

// Hex digits give the 32-bit pattern, so $FFFFFFFF is -1, while a decimal number must fit the
// signed range. Blanks are skipped at the front but refused at the end, unlike in StrToFloat.
TEST(StrToInt, AcceptedTexts) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"  12", 12},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"$FF", 255},
      {"$ff", 255},
      {"0x1A", 26},
      {"0X1a", 26},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", std::numeric_limits<int32_t>::min()},
      {"000123", 123},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vcl::StrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(vcl::StrToIntDef(c.text, -5), c.value) << c.text;
  }
}

TEST(StrToInt, RejectedTextsRaiseConvertError) {
  for (const char* text : {"", " ", "-", "+", "$", "0x", "abc", "12a", "1.5", "1e3", "12 ",
                           "2147483648", "-2147483649", "$100000000", "99999999999999999999",
                           "0xG", "- 1", "1,000"}) {
    int32_t v = 9;
    EXPECT_FALSE(vcl::TryStrToInt(text, v)) << text;
    EXPECT_EQ(v, 9) << text;
    EXPECT_EQ(vcl::StrToIntDef(text, -5), -5) << text;
    EXPECT_THROW(vcl::StrToInt(text), vcl::EConvertError) << text;
  }
  // No check is needed for a missing exception: the loop above has already shown that this text
  // throws.
  try {
    vcl::StrToInt("abc");
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST(Trim, RemovesEveryCharacterUpToTheBlank) {
  struct Case {
    // These are std::string and not const char* because one case contains a zero byte, which would
    // end a C string.
    std::string in, both, left, right;
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {std::string("\x01x\0", 3), "x", std::string("x\0", 2), "\x01x"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // a no-break space stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vcl::Trim(c.in), c.both) << c.in;
    EXPECT_EQ(vcl::TrimLeft(c.in), c.left) << c.in;
    EXPECT_EQ(vcl::TrimRight(c.in), c.right) << c.in;
  }
}

TEST(IntToStr, SixtyFourBitValues) {
  EXPECT_EQ(vcl::IntToStr(0), "0");
  EXPECT_EQ(vcl::IntToStr(-17), "-17");
  EXPECT_EQ(vcl::IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// 45000 is Wednesday 15 March 2023.
constexpr double kDay = 45000;
// Turns the time into milliseconds and divides by those in a day: 6:00 is 21600000 / 86400000 =
// 0.25, giving 45000.25.
double At(int h, int m, int s, int ms = 0) {
  return kDay + (h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

// The meaning of mm depends on what stands before it: after an hour it is minutes, otherwise the
// month, so "mm hh" gives 03 14. For a negative date the fraction still counts forward from
// midnight, so -1.25 is one day before 30.12.1899, at 06:00. Times are rounded to the nearest
// millisecond, which can carry into the next day. An empty format acts like c.
TEST(FormatDateTime, Specifiers) {
  struct Case {
    const char* format;
    double when;
    const char* text;
  } cases[] = {
      {"dd.mm.yyyy", kDay, "15.03.2023"},
      {"d/m/yy", kDay, "15.3.23"},
      {"yyyy-mm-dd hh:nn:ss", At(9, 5, 7), "2023-03-15 09:05:07"},
      {"h:n:s", At(9, 5, 7), "9:5:7"},
      {"hh:mm", At(14, 30, 0), "14:30"},           // m after an hour is minutes
      {"hh mm", At(14, 30, 0), "14 30"},
      {"mm hh", At(14, 30, 0), "03 14"},
      {"hh:nn:ss.zzz", At(1, 2, 3, 45), "01:02:03.045"},
      {"hh:nn am/pm", At(14, 30, 0), "02:30 pm"},
      {"h:nn AM/PM", At(0, 5, 0), "12:05 AM"},
      {"h a/p", At(12, 0, 0), "12 p"},
      {"h A/P", At(1, 0, 0), "1 A"},
      {"h Am/pM", At(13, 0, 0), "1 pM"},
      {"c", kDay, "15.03.2023"},
      {"c", At(0, 0, 1), "15.03.2023 00:00:01"},
      {"ddddd", At(10, 0, 0), "15.03.2023"},
      {"tt", At(10, 0, 0), "10:00:00"},
      {"t", At(10, 0, 0), "10:00"},
      {"'date' dd", kDay, "date 15"},
      {"\"yyyy\" yyyy", kDay, "yyyy 2023"},
      {"dd 'unclosed", kDay, "15 unclosed"},
      {"", At(6, 0, 0), "15.03.2023 06:00:00"},
      {"dd.mm.yyyy", 0, "30.12.1899"},
      {"dd.mm.yyyy hh:nn", -1.25, "29.12.1899 06:00"},  // negative dates count days back
      {"dd.mm.yyyy", 2, "01.01.1900"},
      {"dd.mm.yyyy", 2958465, "31.12.9999"},
      {"dd.mm.yyyy", -693593, "01.01.0001"},
      {"hh:nn:ss", At(23, 59, 59, 999) + 0.4 / 86400000.0, "23:59:59"},
      {"dd hh:nn:ss", kDay + 0.99999999999, "16 00:00:00"},  // rounds into the next day
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::FormatDateTime(c.format, c.when), c.text) << c.format;
}

TEST(FormatDateTime, NamesOfMonthsAndDays) {
  EXPECT_EQ(vcl::FormatDateTime("mmm", kDay), "\xEC\xE0\xF0");                    // мар
  EXPECT_EQ(vcl::FormatDateTime("mmmm", kDay), "\xCC\xE0\xF0\xF2");               // Март
  EXPECT_EQ(vcl::FormatDateTime("ddd", kDay), "\xD1\xF0");                        // Ср
  EXPECT_EQ(vcl::FormatDateTime("dddd", kDay), "\xF1\xF0\xE5\xE4\xE0");          // среда
  EXPECT_EQ(vcl::FormatDateTime("ddd", 45291), "\xC2\xF1");                       // Вс
  // Day 0 is a Saturday, so day -1 has to come out as a Friday; negative day numbers need care
  // when reduced to a weekday.
  EXPECT_EQ(vcl::FormatDateTime("dddd", -1), "\xEF\xFF\xF2\xED\xE8\xF6\xE0");    // пятница
  EXPECT_EQ(vcl::FormatDateTime("dddddd", kDay), "15 \xCC\xE0\xF0\xF2 2023");
}

TEST(FormatDateTime, SeparatorsComeFromTheLocale) {
  SettingsGuard guard;
  FormatSettings().DateSeparator = '-';
  FormatSettings().TimeSeparator = '.';
  EXPECT_EQ(vcl::FormatDateTime("dd/mm/yyyy hh:nn", At(8, 15, 0)), "15-03-2023 08.15");
}

TEST(FormatDateTime, DatesOutOfRangeGiveNothing) {
  for (double d : {1e10, -1e10, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()})
    EXPECT_EQ(vcl::FormatDateTime("dd.mm.yyyy", d), "");
}

// c expands to the short date format, which here is c again. The expansion has to notice this and
// give up, or it would call itself without end.
TEST(FormatDateTime, AFormatThatNamesItselfStops) {
  SettingsGuard guard;
  FormatSettings().ShortDateFormat = "c";
  EXPECT_EQ(vcl::FormatDateTime("c", kDay), "");
}

// Whole seconds decide whether the time is shown, so 200 milliseconds after midnight still counts
// as midnight, while one second after it does not.
TEST(DateTimeToStr, TimeIsOmittedAtExactlyMidnight) {
  struct Case {
    double when;
    const char* text;
  } cases[] = {
      {kDay, "15.03.2023"},
      {At(0, 0, 1), "15.03.2023 00:00:01"},
      {At(12, 0, 0), "15.03.2023 12:00:00"},
      {At(23, 59, 59), "15.03.2023 23:59:59"},
      {At(0, 0, 0, 200), "15.03.2023"},  // under a second shows no time
      {0, "30.12.1899"},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::DateTimeToStr(c.when), c.text) << c.text;
}
}  // namespace
