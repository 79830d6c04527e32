/*
 * Formats dates and times as text in the program's default QLocale, from a caller's picture or
 * from the locale's own forms. Both entry points check their input, build the text and pass it to
 * Deliver, which applies one buffer rule. A date picture is rewritten for QLocale to read, while a
 * time picture is turned into text directly. The LCID is ignored; FollowInterfaceLanguage sets the
 * default locale and affects only formatting done after it.
 */
#include "LocaleFormat.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>

#include "Resources.h"

namespace {
QString FromW(LPCTSTR s) { return s ? QString::fromUtf16(s) : QString(); }

int Deliver(const QString& text, LPTSTR buf, int cch)
{
    // The count includes the terminator: "12:30" needs 6. A size of 0 asks for that count without
    // writing, and a size of 5 returns 0 with the buffer untouched.
    const int needed = static_cast<int>(text.size()) + 1;
    if (cch == 0) return needed;
    if (!buf || cch < needed) return 0;
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), buf);
    buf[text.size()] = 0;
    return needed;
}

// A run of the same letter at i; its length.
int Run(const QString& f, int i)
{
    // The result is at least 1, which keeps the picture loops moving forward.
    int n = 1;
    while (i + n < f.size() && f[i + n] == f[i]) ++n;
    return n;
}

QString Quote(const QString& s) { return QStringLiteral("'") + QString(s).replace(QStringLiteral("'"), QStringLiteral("''")) + QStringLiteral("'"); }

// A date picture in the form the locale's formatter reads: the same letters, but a single "y" is
// the year without century and without a leading zero.
QString DatePicture(const QString& f, const QDate& date)
{
    QString out;
    for (int i = 0; i < f.size();) {
        if (f[i] == u'\'') {
            // Quoted text is copied with its quotes, and an unclosed quote runs to the end. A
            // doubled quote is taken as two neighbouring quoted parts, which come out unchanged.
            const int end = f.indexOf(u'\'', i + 1);
            const int stop = end < 0 ? static_cast<int>(f.size()) : end + 1;
            out += f.mid(i, stop - i);
            i = stop;
            continue;
        }
        const int n = Run(f, i);
        // For 2005, "y" gives a quoted 5, "yy" gives 05, and three or more letters give 2005.
        if (f[i] == u'y') out += n == 1 ? Quote(QString::number(date.year() % 100)) : n == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        else if (f[i] == u'g') out += Quote(QStringLiteral("A.D."));
        else out += f.mid(i, n);
        i += n;
    }
    return out;
}

QString TimePicture(const QString& f, const QTime& t, const QLocale& loc)
{
    QString out;
    for (int i = 0; i < f.size();) {
        const QChar c = f[i];
        if (c == u'\'') {
            const int end = f.indexOf(u'\'', i + 1);
            // The quotes are dropped because this output is final text: "HH'h'mm" at 14:05 gives
            // 14h05.
            out += f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1);
            i = end < 0 ? static_cast<int>(f.size()) : end + 1;
            continue;
        }
        const int n = Run(f, i);
        auto num = [&](int v) { return n >= 2 ? QString::asprintf("%02d", v) : QString::number(v); };
        // On the 12-hour clock hours 0 and 12 both show as 12, and 13 shows as 1.
        if (c == u'h') out += num(t.hour() % 12 == 0 ? 12 : t.hour() % 12);
        else if (c == u'H') out += num(t.hour());
        else if (c == u'm') out += num(t.minute());
        else if (c == u's') out += num(t.second());
        else if (c == u't') {
            const QString mark = t.hour() < 12 ? loc.amText() : loc.pmText();
            out += n == 1 ? mark.left(1) : mark;
        } else out += f.mid(i, n);
        i += n;
    }
    return out;
}

bool ValidTime(const SYSTEMTIME* st) { return st && st->wHour < 24 && st->wMinute < 60 && st->wSecond < 60 && st->wMilliseconds < 1000; }
}  // namespace

int GetDateFormatW(LCID, DWORD dwFlags, const SYSTEMTIME* st, LPCTSTR format, LPTSTR buf, int cch)
{
    if (!st || cch < 0) return 0;
    const QDate date(st->wYear, st->wMonth, st->wDay);
    // A picture together with a long or short date flag is refused, as is a date that is not in
    // the calendar.
    if (!date.isValid() || (format && (dwFlags & (DATE_LONGDATE | DATE_SHORTDATE)))) return 0;
    const QLocale loc;
    QString text;
    if (format) text = loc.toString(date, DatePicture(FromW(format), date));
    else if (dwFlags & DATE_LONGDATE) text = loc.toString(date, QLocale::LongFormat);
    else {
        // The short form with the full year, as the system's short date shows it.
        QString pic = loc.dateFormat(QLocale::ShortFormat);
        static const QRegularExpression years(QStringLiteral("y+"));
        // A whole run of y is replaced at once, so "M/d/yy" becomes "M/d/yyyy" and a four-letter
        // year stays as it is.
        pic.replace(years, QStringLiteral("yyyy"));
        text = loc.toString(date, pic);
    }
    return Deliver(text, buf, cch);
}

int GetTimeFormatW(LCID, DWORD dwFlags, const SYSTEMTIME* st, LPCTSTR format, LPTSTR buf, int cch)
{
    if (!ValidTime(st) || cch < 0) return 0;
    const QTime t(st->wHour, st->wMinute, st->wSecond);
    const QLocale loc;
    QString text;
    if (format) text = TimePicture(FromW(format), t, loc);
    else {
        QString pic = loc.timeFormat(QLocale::ShortFormat);
        // Minutes and seconds go with the separator before them.
        static const QRegularExpression seconds(QStringLiteral("[^A-Za-z']*s+")), minutes(QStringLiteral("[^A-Za-z']*m+"));
        // Seconds go whatever the flags say. From "h:mm:ss AP" this leaves "h:mm AP", and removing
        // the minutes as well leaves "h AP".
        pic.remove(seconds);
        if (dwFlags & TIME_NOMINUTESORSECONDS) pic.remove(minutes);
        text = loc.toString(t, pic.trimmed());
    }
    return Deliver(text, buf, cch);
}

void FollowInterfaceLanguage()
{
    const bool bGerman = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN;
    const QLocale::Language language = bGerman ? QLocale::German : QLocale::English;
    // A default locale already in the right language is kept with its own country, so British
    // English is not turned into American. Interface languages other than German count as English.
    if (QLocale().language() == language) return;
    QLocale::setDefault(bGerman ? QLocale(QLocale::German, QLocale::Germany)
                                : QLocale(QLocale::English, QLocale::UnitedStates));
}
