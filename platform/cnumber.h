// Number text in the "C" locale whatever the process locale is: instruments and trace files
// always use '.' as the decimal point, so no conversion here may follow setlocale().
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#define QV_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// strtod semantics: leading white space, '+'/'-', decimal and hexadecimal ("0x1.8p3") forms,
// "inf", "infinity" and "nan" (any case). *end (when end is not null) receives the first
// character not used, or s itself when nothing was converted (the result is then 0).
// Out of range: +-HUGE_VAL on overflow, the nearest small value or 0 on underflow, errno = ERANGE.
double StrToDoubleC(const char* s, char** end);

// strtol/strtoul semantics for a 32-bit long: leading white space, sign, base 0 (prefix "0x"
// hexadecimal, "0" octal, else decimal), 2..36 with an optional "0x" for 16. Saturates at the
// type's limits with errno = ERANGE; an invalid base gives 0 with errno = EINVAL. As with
// strtoul, StrToULong32 accepts a '-' and negates the value modulo 2^32.
int32_t StrToLong32(const char* s, char** end, int base);
uint32_t StrToULong32(const char* s, char** end, int base);

// printf in the "C" locale. The format must come from our own code, never from a caller.
// Returns what vsnprintf returns: the full length of the text (even when it was truncated to
// fit n - 1 bytes), or a negative value on a format error.
int FormatC(char* buf, std::size_t n, const char* fmt, ...) QV_PRINTF_FORMAT(3, 4);
int FormatCV(char* buf, std::size_t n, const char* fmt, va_list args) QV_PRINTF_FORMAT(3, 0);
std::string FormatCString(const char* fmt, ...) QV_PRINTF_FORMAT(1, 2);
std::string FormatCStringV(const char* fmt, va_list args) QV_PRINTF_FORMAT(1, 0);
// Appends the formatted text to out. The arguments may point into out itself.
void AppendFormatC(std::string& out, const char* fmt, ...) QV_PRINTF_FORMAT(2, 3);
void AppendFormatCV(std::string& out, const char* fmt, va_list args) QV_PRINTF_FORMAT(2, 0);

// Appends value exactly as printf("%.*<conv>", precision, value) would in the "C" locale, without
// going through printf. conv is one of 'e', 'E', 'f', 'F', 'g', 'G'; a negative precision means
// the printf default of 6.
void AppendDouble(std::string& out, double value, int precision, char conv);
