#include "ReceiverListParser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "CoreTools.h"
#include "FORTISService.h"
#include "NHttpReader.h"
#include "Trace.h"
#include "XMLRead.h"

// Replies can be megabytes: every reader walks the reply's bytes (UTF-8) by position instead of
// cutting copies off its front, so a reply is read in one pass, and converts only the fields it
// keeps, each once, into the texts the lists take over.

namespace {
using Bytes = std::string_view;
using View16 = std::u16string_view;
constexpr size_t npos = Bytes::npos;

const char kSpanClassEvent[] = "<span class=\"event\">";
const char kSpanClassDesc[] = "<span class=\"description\">";
const char kSpanEnd[] = "</span>";
const char kCRLF[] = "\r\n";
const char kCRLFCRLF[] = "\r\n\r\n";

inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Without the blanks CString::Trim takes (all ASCII, so the bytes can be trimmed before they are
// converted).
inline Bytes Trimmed(Bytes text)
{
    if (text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back()))) return text;
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The first `c` in `text` at or after `from`, npos when there is none. The fields of the line
// replies are a few bytes long: they are looked through sixteen bytes at a time here, and only a
// long stretch goes to the C library.
size_t Find(Bytes text, char c, size_t from)
{
    if (from >= text.size()) return npos;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(c);
    for (int round = 0; round < 4 && from + 16 <= text.size(); ++round, from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))) return from + __builtin_ctz(hits);
    }
#endif
    const void* at = std::memchr(text.data() + from, c, text.size() - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : npos;
}

// Bytes as the text a list keeps: converted once, exactly sized. The fields of a reply are short
// and nearly always ASCII: 4 to 16 bytes are read as two overlapping words and widened in one step
// each, so that no byte is read twice through memory.
CString Text(Bytes text)
{
#ifdef __SSE2__
    const size_t n = text.size();
    const char* p = text.data();
    const __m128i zero = _mm_setzero_si128();
    alignas(16) char16_t wide[16];
    if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
        if (!((head | tail) & 0x8080808080808080ull)) {
            const auto widened = [&](std::uint64_t v) {
                return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), zero);
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(wide), widened(head));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + n - 8), widened(tail));
            return CString(std::u16string(wide, n));
        }
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        if (!((head | tail) & 0x80808080u)) {
            const auto widened = [&](std::uint32_t v) {
                return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero);
            };
            _mm_storel_epi64(reinterpret_cast<__m128i*>(wide), widened(head));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(wide + n - 4), widened(tail));
            return CString(std::u16string(wide, n));
        }
    }
#endif
    return XmlRead::FromUtf8(text);
}

// The three blanks that end the id, start and duration of a Neutrino event line starting at `pos`
// and the LF after them, found in one look at the line's first 32 bytes, where the three short
// words stand. False when they are not all there (no word may be empty): the caller looks the
// slow way then.
bool EventLineHead(Bytes text, size_t pos, size_t (&ends)[3], size_t& lf)
{
#ifdef __SSE2__
    if (text.size() < 32 || pos > text.size() - 32) return false;
    const char* p = text.data() + pos;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto mask = [&](char c) {
        const __m128i wanted = _mm_set1_epi8(c);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
               static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16;
    };
    std::uint32_t blanks = mask(' ');
    size_t start = 0;
    for (size_t& end : ends) {
        if (!blanks) return false;
        const size_t at = static_cast<size_t>(__builtin_ctz(blanks));
        if (at == start) return false;
        end = pos + at;
        start = at + 1;
        blanks &= blanks - 1;
    }
    // LFs at or after the title's start.
    const std::uint32_t lfs = start < 32 ? mask('\n') >> start << start : 0;
    lf = lfs ? pos + static_cast<size_t>(__builtin_ctz(lfs)) : Find(text, '\n', pos + 32);
    return lf != npos;
#else
    (void)text, (void)pos, (void)ends, (void)lf;
    return false;
#endif
}

// A field of the reply, trimmed as the lists trim what they take (the bytes are trimmed before they
// are converted: a CR before an LF is not kept in the first place).
CString Sub(Bytes text, size_t from, size_t to) { return Text(Trimmed(text.substr(from, to - from))); }

// Where a text stands in the reply from `from` on. Two of its characters are compared sixteen
// places at a time, and the whole text only where both stand: for the channel's id (looked for
// once per event over the whole page, and its characters stand everywhere in a page) the two
// that are rarest at the page's start, for a tag its first and last.
class Finder {
public:
    explicit Finder(Bytes what) : m_what(what), m_b(what.empty() ? 0 : what.size() - 1) {}
    Finder(Bytes what, Bytes text) : m_what(what)
    {
        size_t counts[256] = {};
        for (char c : text.substr(0, 4096)) ++counts[static_cast<unsigned char>(c)];
        const auto count = [&](size_t k) { return counts[static_cast<unsigned char>(what[k])]; };
        for (size_t k = 1; k < what.size(); ++k)
            if (count(k) < count(m_a)) m_a = k;
        // The second: another character where there is one.
        m_b = m_a;
        for (size_t k = 0; k < what.size(); ++k)
            if (what[k] != what[m_a] && (m_b == m_a || count(k) < count(m_b))) m_b = k;
    }
    size_t operator()(Bytes text, size_t from) const
    {
        const size_t n = m_what.size();
        if (from > text.size()) return npos;
        if (!n) return from;
        if (text.size() - from < n) return npos;
        // The last place the text can start.
        const size_t last = text.size() - n;
        const char* p = text.data();
        size_t at = from;
#ifdef __SSE2__
        const __m128i a = _mm_set1_epi8(m_what[m_a]), b = _mm_set1_epi8(m_what[m_b]);
        for (; at <= last && last - at >= 15; at += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + m_a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + m_b));
            for (unsigned hits = static_cast<unsigned>(
                     _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
                 hits; hits &= hits - 1) {
                const size_t start = at + static_cast<size_t>(__builtin_ctz(hits));
                if (std::memcmp(p + start, m_what.data(), n) == 0) return start;
            }
        }
#endif
        for (; at <= last; ++at)
            if (p[at + m_a] == m_what[m_a] && p[at + m_b] == m_what[m_b] && std::memcmp(p + at, m_what.data(), n) == 0)
                return at;
        return npos;
    }

private:
    Bytes m_what;
    size_t m_a = 0, m_b = 0;
};

// Parts joined into one text, converted once.
CString Joined(std::initializer_list<Bytes> parts) { return XmlRead::FromUtf8(parts); }

// Decimal reading as the C run-time's atoi family does it: leading white space, a sign, digits up
// to the first other character; no digits give 0. Values beyond the range are clamped. Read from
// UTF-16 text or straight from the reply's bytes.
// Eight ASCII digits read as one word, the first in the lowest byte: their value, or false when
// one of them is not a digit.
inline bool EightDigits(const char* p, std::uint64_t& value)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // A digit's high nibble is 3, and adding 6 does not carry out of its low one.
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    if (((v & kHigh) | (((v + 0x0606060606060606ull) & kHigh) >> 4)) != 0x3333333333333333ull) return false;
    v -= 0x3030303030303030ull;
    v = v * 10 + (v >> 8);  // pairs of digits
    value = ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
             ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >> 32;
    return true;
}

template <class Text> long long ReadInteger(Text text, long long min, long long max)
{
    // Nearly always a few digits alone: up to 18 of them cannot overflow.
    if (!text.empty() && text.size() <= 18) {
        unsigned long long value = 0;
        size_t i = 0;
        if constexpr (std::is_same_v<Text, Bytes>) {
            for (std::uint64_t eight; i + 8 <= text.size() && EightDigits(text.data() + i, eight); i += 8)
                value = value * 100000000 + eight;
        }
        for (; i < text.size(); ++i) {
            const unsigned digit = static_cast<unsigned>(text[i]) - u'0';
            if (digit > 9) break;
            value = value * 10 + digit;
        }
        if (i == text.size()) return value > static_cast<unsigned long long>(max) ? max : static_cast<long long>(value);
    }
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    unsigned long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > (ULLONG_MAX - 9) / 10) overflow = true;
        if (!overflow) value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (negative) {
        if (value == 0) return 0;
        if (overflow || value > static_cast<unsigned long long>(-(min + 1)) + 1) return min;
        return -static_cast<long long>(value - 1) - 1;
    }
    if (overflow || value > static_cast<unsigned long long>(max)) return max;
    return static_cast<long long>(value);
}

template <class Text> int ReadInt(Text text) { return static_cast<int>(ReadInteger(text, INT_MIN, INT_MAX)); }

template <class Text> double SecondsToDays(Text text) { return ReadInt(text) / 86400.0; }

// Local dates of Unix times, as COleDateTime(time_t) gives them. Asking the C library for every
// event of a guide costs more than the rest of reading the event: a zone's offset from UTC is
// taken as fixed between two times six hours apart that have the same offset (no zone changes
// its offset twice within hours), and the library is asked again outside them. A guide runs
// forward: the next span starts where the last one ended, whose offset is known.
class LocalDates {
public:
    double Date(long long seconds)
    {
        if (seconds < m_from || seconds > m_to) Learn(seconds);
        if (seconds < m_from || seconds > m_to) return COleDateTime(static_cast<time_t>(seconds)).m_dt;
        // As COleDateTime composes a local calendar time: whole days since its epoch plus the
        // fraction of the day (local >= 0 here: see Learn).
        const long long local = seconds + m_offset;
        return static_cast<double>(local / 86400 + kEpochShift) + static_cast<double>(local % 86400) / 86400.0;
    }

    template <class Text> double Date(Text text) { return Date(ReadInteger(text, LLONG_MIN, LLONG_MAX)); }

private:
    static constexpr long long kSpan = 6 * 3600;
    // COleDateTime's day 0 is 1899-12-30.
    static constexpr long long kEpochShift = 25569;
    // The last second COleDateTime takes from a time_t (the end of the year 3000, UTC).
    static constexpr long long kLast = 32535215999;

    // Seconds from 1970 of the local calendar time `tm` names; false for a leap second.
    static bool Offset(long long seconds, long& offset)
    {
        const time_t t = static_cast<time_t>(seconds);
        struct tm local;
        if (!localtime_r(&t, &local) || local.tm_sec > 59) return false;
        const long long days = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        offset = static_cast<long>(days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - seconds);
        return true;
    }

    void Learn(long long seconds)
    {
        const bool follows = m_from <= m_to && seconds > m_to && seconds - m_to < kSpan;
        const long long end = m_to;
        const long known = m_offset;
        m_from = 1;
        m_to = 0;
        if (seconds < 0 || seconds > kLast - kSpan) return;
        long first = known, last = 0;
        if (follows && Offset(end + kSpan, last) && last == known) {
            seconds = end;
        } else if (!Offset(seconds, first) || !Offset(seconds + kSpan, last) || first != last || seconds + first < 0) {
            return;
        }
        m_from = seconds;
        m_to = seconds + kSpan;
        m_offset = first;
    }

    // Days since 1970-01-01 of a proleptic Gregorian date.
    static long long DaysFromCivil(long long y, unsigned m, unsigned d)
    {
        y -= m <= 2;
        const long long era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<long long>(doe) - 719468;
    }

    long long m_from = 1, m_to = 0;
    long m_offset = 0;
};

template <class Text> COleDateTime DateFromUnixTime(Text text)
{
    return COleDateTime(static_cast<time_t>(ReadInteger(text, LLONG_MIN, LLONG_MAX)));
}

// A few digits as they stand, the rule; anything else (blanks, a sign) as ReadInt reads it.
template <class Text> int Digits(Text text)
{
    int value = 0;
    for (auto c : text) {
        if (c < u'0' || c > u'9') return ReadInt(text);
        value = value * 10 + static_cast<int>(c - u'0');
    }
    return value;
}

// A Fortis date "YYYY-MM-DDTHH:MM[:SS]" (see ConvertFORTISDate), from UTF-16 text or the bytes.
template <class Text> BOOL FortisDate(Text text, COleDateTime& date)
{
    if (text.size() < 16 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':') return FALSE;
    // The minute stands at 14-15 whether or not seconds follow.
    date.SetDateTime(Digits(text.substr(0, 4)), Digits(text.substr(5, 2)), Digits(text.substr(8, 2)),
                     Digits(text.substr(11, 2)), Digits(text.substr(14, 2)), 0);
    return TRUE;
}

// The same from the bytes: positions count characters, so a text that is not plain ASCII is read
// as UTF-16.
BOOL FortisDate(Bytes text, COleDateTime& date)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return FortisDate(View16(XmlRead::FromUtf8(text).str()), date);
    return FortisDate<Bytes>(text, date);
}

// The Fortis dates of one guide: its events share a few days, so a day is composed once and an
// event's date is its day plus the time of day, as COleDateTime composes them. Anything but plain
// digits and a valid time goes the full way.
class FortisDays {
public:
    // The date's value; false where FortisDate fails.
    bool Date(Bytes text, double& value)
    {
        if (text.size() >= 16 && m_known && text.compare(0, sizeof m_day, Bytes(m_day, sizeof m_day)) == 0 &&
            IsDigit(text[11]) && IsDigit(text[12]) && text[13] == ':' && IsDigit(text[14]) && IsDigit(text[15])) {
            const int hour = (text[11] - '0') * 10 + (text[12] - '0');
            const int minute = (text[14] - '0') * 10 + (text[15] - '0');
            if (hour <= 23 && minute <= 59) {
                const double time = static_cast<double>(hour * 3600 + minute * 60) / 86400.0;
                value = m_value >= 0 ? m_value + time : m_value - time;
                return true;
            }
        }
        COleDateTime date;
        if (!FortisDate(text, date)) return false;
        value = date.m_dt;
        Learn(text);
        return true;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Keeps the day of a plain "YYYY-MM-DDT" whose date is valid.
    void Learn(Bytes text)
    {
        const Bytes day = text.substr(0, 11);
        if (day == Bytes(m_day, m_known ? sizeof m_day : 0)) return;
        m_known = false;
        for (size_t i = 0; i < day.size(); ++i)
            if (i != 4 && i != 7 && i != 10 && !IsDigit(day[i])) return;
        COleDateTime midnight;
        if (!FortisDate(Bytes(std::string(day) + "00:00"), midnight) || midnight.GetStatus() != COleDateTime::valid)
            return;
        std::memcpy(m_day, day.data(), sizeof m_day);
        m_value = midnight.m_dt;
        m_known = true;
    }

    char m_day[11] = {};
    bool m_known = false;
    double m_value = 0.0;
};

// The list that was last found full on this thread: its cut is traced once, not per entry.
thread_local const void* t_pFullList = nullptr;

// Fills a list under one hold of its lock, for as long as the reading lasts: another thread sees
// the list before the reading or once it is complete (also when it stopped at a fault: what was
// read stays). The entries are collected first and added in one step at the end, so the list
// grows once and exactly (its own growth step is small and would copy a long guide many times
// over). A list takes at most NHTTP_MAX_LIST_ENTRIES; the entries beyond are dropped with a trace.
template <class List, class Item> class Filler {
public:
    explicit Filler(List& list)
        : m_lock(static_cast<const ICoreSyncObject*>(list), 0), m_list(list), m_room(Room(list))
    {
    }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    ~Filler()
    {
        Flush();
        if (!m_bCut) {
            t_pFullList = nullptr;
        } else if (t_pFullList != &m_list) {
            t_pFullList = &m_list;
            CTRACE(CTRACE_LEVEL_FAILURE, _T("CReceiverListParser: list cut at %d entries, the reply holds more..."),
                   NHTTP_MAX_LIST_ENTRIES);
        }
    }

    // Builds the entry only when the list takes it.
    template <class... Args> void Add(Args&&... args)
    {
        if (!Reserve()) return;
        m_items.push_back(new Item(std::forward<Args>(args)...));
    }

    // An entry built by the caller.
    void AddBuilt(std::unique_ptr<Item> item)
    {
        if (!Reserve()) return;
        m_items.push_back(item.release());
    }

private:
    static size_t Room(List& list)
    {
        const INT_PTR n = static_cast<CArray<Item*, Item*>&>(list).GetSize();
        return n >= NHTTP_MAX_LIST_ENTRIES ? 0 : static_cast<size_t>(NHTTP_MAX_LIST_ENTRIES - n);
    }

    // Room for one more entry in the list and here.
    bool Reserve()
    {
        if (m_items.size() >= m_room) {
            m_bCut = true;
            return false;
        }
        if (m_items.size() == m_items.capacity()) m_items.reserve(m_items.size() < 64 ? 64 : 2 * m_items.size());
        return true;
    }

    void Flush() noexcept
    {
        if (m_items.empty()) return;
        // The lock is held already: the array's own storage, without taking it again.
        CArray<Item*, Item*>& entries = m_list;
        const INT_PTR first = entries.GetSize();
        try {
            entries.SetSize(first + static_cast<INT_PTR>(m_items.size()));
        } catch (...) {
            CTRACE(CTRACE_LEVEL_FAILURE, _T("CReceiverListParser: no memory for %d entries, they are dropped..."),
                   static_cast<int>(m_items.size()));
            for (Item* item : m_items) delete item;
            m_items.clear();
            return;
        }
        for (size_t i = 0; i < m_items.size(); ++i) entries[first + static_cast<INT_PTR>(i)] = m_items[i];
        m_items.clear();
    }

    CLocalAutoMutex m_lock;
    List& m_list;
    const size_t m_room;
    std::vector<Item*> m_items;
    bool m_bCut = false;
};

using EPGFiller = Filler<CEPGArray, CEPG>;

// The channels of one bouquet: its id is made once for all of them.
class ChannelFiller : public Filler<CChannelArray, CChannel> {
public:
    ChannelFiller(CChannelArray& channels, LPCTSTR pszBouquetID) : Filler(channels), m_bouquet(pszBouquetID) {}

    void AddChannel(CString&& id, CString&& name, int bComment = FALSE, LPCTSTR pszSatIdx = nullptr)
    {
        Add(m_bouquet, std::move(id), std::move(name), pszSatIdx, m_never, FALSE, bComment);
    }
    // A channel copying the texts of an entry of another list.
    void CopyChannel(const CString& id, const CString& name, const CString& satIdx)
    {
        Add(m_bouquet, id, name, satIdx, m_never, FALSE, FALSE);
    }
    const CString& Bouquet() const { return m_bouquet; }

private:
    const CString m_bouquet;
    const COleDateTime m_never;
};

// The Neutrino line readers share one loop; `words` is how many leading words the line has
// before its name (1: the id; 2: a running number, then the id, and only the id is kept).
template <class Add> void ReadNeutrinoLines(Bytes text, int words, Add add)
{
    if (text.find('\n') == npos) return;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos, 2) == Bytes(kCRLF)) break;
        // A last line without its LF still gives its name.
        size_t lf = Find(text, '\n', pos);
        if (lf == npos) lf = text.size();
        // The words are looked for in this line alone: a line without them is all name.
        const Bytes line = text.substr(0, lf);
        Bytes first;
        for (int w = 0; w < words; ++w) {
            const size_t blank = Find(line, ' ', pos);
            if (blank != npos && blank > pos) {
                first = text.substr(pos, blank - pos);
                pos = blank + 1;
            }
        }
        add(Text(first), Sub(text, pos, lf));
        pos = lf + 1;
    }
}

// Shared walk of an Enigma 2 service list: `add` gets each entry's reference and name (UTF-8,
// trimmed, as they stand in the reply).
template <class Add> int ReadEnigma2ServiceList(std::string reply, Add add)
{
    XmlRead::Document doc;
    if (!doc.Load(std::move(reply))) return CReceiverListParser::Enigma2NotLoaded;
    const pugi::xml_node list = doc.Find("e2servicelist");
    if (!list) return CReceiverListParser::Enigma2NoList;
    std::string refScratch, nameScratch;
    for (pugi::xml_node service = list.child("e2service"); service; service = service.next_sibling("e2service")) {
        const pugi::xml_node refNode = service.child("e2servicereference");
        const pugi::xml_node nameNode = service.child("e2servicename");
        if (!refNode || !nameNode) return CReceiverListParser::Enigma2EntryFailed;
        add(XmlRead::TextUtf8(refNode, refScratch), XmlRead::TextUtf8(nameNode, nameScratch));
    }
    return CReceiverListParser::Enigma2Complete;
}

// The bytes CCoreTools::Utf8ToWebString keeps as they are ('%' too, when an escape follows it).
constexpr auto kPlainInId = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x21; c < 0x7F; ++c) plain[c] = std::string_view("\"<>#+|\\^`{}%").find(static_cast<char>(c)) == npos;
    return plain;
}();

// A service reference as the id the lists keep: escaped for a request path. Bytes that are not
// UTF-8 are escaped as the reply's text holds them (each taken as its own character).
CString WebId(Bytes ref)
{
    // Most references are ASCII that needs no escape: those are their own id.
    bool plain = true;
    for (char c : ref) plain &= kPlainInId[static_cast<unsigned char>(c)];
    if (plain) return Text(ref);
    if (TextConv::IsValidUtf8(ref.data(), ref.size())) return CCoreTools::Utf8ToWebString(ref);
    return CCoreTools::StringToWebString(XmlRead::FromUtf8(ref));
}

// The comment flag, read from the reference before escaping.
int IsCommentRef(Bytes ref) { return ref.find("0:0:0:0:0:0:0:") != Bytes::npos; }

std::string Utf8(const CString& text) { return XmlRead::ToUtf8(View16(text.str())); }

}  // namespace

// ================= Neutrino =================

void CReceiverListParser::ReadNeutrinoBouquets(Bytes reply, CBouquetArray& bouquets)
{
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    ReadNeutrinoLines(reply, 1, [&](CString&& number, CString&& name) { filler.Add(number, name); });
}

void CReceiverListParser::ReadNeutrinoBouquetChannels(Bytes reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ChannelFiller filler(channels, pszBouquetID);
    ReadNeutrinoLines(reply, 2, [&](CString&& id, CString&& name) {
        filler.AddChannel(std::move(id), std::move(name));
    });
}

void CReceiverListParser::ReadNeutrinoChannels(Bytes reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ChannelFiller filler(channels, pszBouquetID);
    ReadNeutrinoLines(reply, 1, [&](CString&& id, CString&& name) {
        filler.AddChannel(std::move(id), std::move(name));
    });
}

// ================= Enigma 2 =================

int CReceiverListParser::ReadEnigma2Bouquets(std::string reply, CBouquetArray& bouquets)
{
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    return ReadEnigma2ServiceList(std::move(reply), [&](Bytes ref, Bytes name) {
        filler.Add(WebId(ref), Text(name));
    });
}

int CReceiverListParser::ReadEnigma2Channels(std::string reply, LPCTSTR pszBouquetID, CChannelArray& channels,
                                             BOOL bSkipDots)
{
    ChannelFiller filler(channels, pszBouquetID);
    return ReadEnigma2ServiceList(std::move(reply), [&](Bytes ref, Bytes name) {
        if (bSkipDots && (name == "." || name == "..")) return;
        filler.AddChannel(WebId(ref), Text(name), IsCommentRef(ref));
    });
}

int CReceiverListParser::ReadEnigma2SubServices(std::string reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ChannelFiller filler(channels, pszBouquetID);
    return ReadEnigma2ServiceList(std::move(reply), [&](Bytes ref, Bytes name) {
        auto pChannel = std::make_unique<CChannel>();
        pChannel->SetBouquetID(pszBouquetID);
        pChannel->SetID(WebId(ref));
        pChannel->SetName(Text(name));
        filler.AddBuilt(std::move(pChannel));
    });
}

// ================= Enigma 1 =================

BOOL CReceiverListParser::ReadDreamE1Bouquets(Bytes text, CBouquetArray& bouquets)
{
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t semi = Find(text, ';', pos);
        const size_t lf = semi == npos ? npos : Find(text, '\n', semi + 1);
        if (semi == npos || lf == npos) {
            CTRACE("CNHttpReader::GetBouquetListDREAM_E1: Analyse failed...");
            return FALSE;
        }
        const size_t next = Find(text, ';', semi + 1);
        const size_t nameEnd = next != npos && next < lf ? next : lf;
        const size_t from = pos;
        pos = lf + 1;
        if (semi > from && nameEnd > semi + 1) filler.Add(Sub(text, from, semi), Sub(text, semi + 1, nameEnd));
    }
    return TRUE;
}

void CReceiverListParser::ReadDreamE1Channels(Bytes text, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    if (text.find('\n') == npos) return;
    ChannelFiller filler(channels, pszBouquetID);
    Bytes ref;  // a line without its own reference keeps the one before
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos, 2) == Bytes(kCRLF)) break;
        // The reference is looked for in this line alone.
        const size_t lineEnd = Find(text, '\n', pos);
        const Bytes line = text.substr(0, lineEnd == npos ? text.size() : lineEnd);
        const size_t semi = Find(line, ';', pos);
        if (semi != npos && semi > pos) {
            ref = text.substr(pos, semi - pos);
            pos = semi + 1;
        }
        // The name ends at the next ";" or LF; a last line without either runs to the end.
        size_t end = Find(line, ';', pos);
        if (end == npos) end = line.size();
        CString name = Sub(text, pos, end);
        pos = lineEnd == npos ? text.size() : lineEnd + 1;
        filler.AddChannel(Text(ref), std::move(name));
    }
}

BOOL CReceiverListParser::ReadDreamE1SubServices(std::string reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    XmlRead::Document doc;
    if (!doc.Load(std::move(reply))) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: LoadDocument failed...");
        return FALSE;
    }
    const pugi::xml_node data = doc.Find("currentservicedata");
    if (!data) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: No currentservicedata reference found");
        return FALSE;
    }
    const pugi::xml_node video = data.child("video_channels");
    if (!video) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: No video_channels reference found");
        return FALSE;
    }
    long count = 0;
    for (pugi::xml_node service = video.child("service"); service; service = service.next_sibling("service")) ++count;
    CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: %ld service reference found", count);
    ChannelFiller filler(channels, pszBouquetID);
    std::string scratch;
    for (pugi::xml_node service = video.child("service"); service; service = service.next_sibling("service")) {
        const pugi::xml_node ref = service.child("reference");
        const pugi::xml_node name = service.child("name");
        if (!ref || !name) return FALSE;
        filler.AddChannel(WebId(XmlRead::TextUtf8(ref, scratch)), XmlRead::Text(name));
    }
    return TRUE;
}

// ================= Fortis =================

BOOL CReceiverListParser::ReadFortisFavouriteGroups(std::string reply, CBouquetArray& bouquets)
{
    XmlRead::Document doc;
    const pugi::xml_node root = doc.Load(std::move(reply)) ? doc.Root() : pugi::xml_node();
    if (!root) return FALSE;
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    // Every "fav" element below the root, in document order.
    for (pugi::xml_node node = XmlRead::NextInSubtree(root, root); node; node = XmlRead::NextInSubtree(root, node)) {
        if (node.type() != pugi::node_element || std::strcmp(node.name(), "fav") != 0) continue;
        // the group's own text: a group nested inside it names itself
        CString name = XmlRead::OwnText(node), satIdx, idx;
        if (!XmlRead::Attribute(node, "sat_idx", satIdx) || !XmlRead::Attribute(node, "idx", idx)) return FALSE;
        name.Trim(u' ');
        if (name.IsEmpty()) continue;
        auto pBouquet = std::make_unique<CBouquet>(satIdx, name);
        pBouquet->SetFavId(idx);
        filler.AddBuilt(std::move(pBouquet));
    }
    return TRUE;
}

void CReceiverListParser::ReadFortisFavouriteChannels(const CFORTISServiceArray& services, CBouquet& bouquet)
{
    const int nGroup = ReadInt(View16(bouquet.GetFavID()));
    if (nGroup < 0 || nGroup > 31) return;
    ChannelFiller filler(*bouquet.GetChannels(), bouquet.GetID());
    for (INT_PTR i = 0; i < services.GetSize(); ++i) {
        const CFORTISService* pService = services.GetAt(i);
        if (!pService) continue;
        // The mask is a 32-bit pattern: its top bit is a group like any other, not a sign.
        const unsigned long mask =
            static_cast<uint32_t>(ReadInteger(View16(pService->GetFav()), INT64_MIN, INT64_MAX));
        if (!(mask & (1ul << nGroup))) continue;
        filler.CopyChannel(pService->Idx(), pService->Name(), pService->SatIdx());
    }
}

// ================= guides =================

BOOL CReceiverListParser::ReadNeutrinoEPG(Bytes text, CEPGArray& epg)
{
    const size_t first = text.find('\n');
    if (first == npos || first == 0) return TRUE;
    EPGFiller filler(epg);
    LocalDates dates;
    size_t pos = 0;
    for (;;) {
        // Three words, each ended by a blank, then the title up to the LF.
        size_t ends[3];
        size_t at = pos, lf = npos;
        if (!EventLineHead(text, pos, ends, lf)) {
            bool complete = true;
            for (size_t& end : ends) {
                end = Find(text, ' ', at);
                if (end == npos || end == at) {
                    complete = false;
                    break;
                }
                at = end + 1;
            }
            if (!complete) break;
            lf = Find(text, '\n', at);
            if (lf == npos) break;
        }
        at = ends[2] + 1;
        const double start = dates.Date(text.substr(ends[0] + 1, ends[1] - ends[0] - 1));
        const double duration = SecondsToDays(text.substr(ends[1] + 1, ends[2] - ends[1] - 1));
        filler.Add(Sub(text, pos, ends[0]), start, duration, Sub(text, at, lf), CString());
        pos = lf + 1;
        if (lf == at) break;  // an empty title line ends the guide
    }
    return TRUE;
}

namespace {
// The children of an "e2event" the guide keeps, after their common "e2event".
const char* const kEnigma2EventParts[] = {"id", "title", "start", "duration", "description", "descriptionextended"};
}  // namespace

BOOL CReceiverListParser::ReadEnigma2EPG(std::string reply, CEPGArray& epg)
{
    XmlRead::Document doc;
    if (!doc.Load(std::move(reply))) {
        epg.SetIsLoadable(FALSE);
        return FALSE;
    }
    const pugi::xml_node list = doc.Find("e2eventlist");
    if (!list) return FALSE;
    EPGFiller filler(epg);
    LocalDates dates;
    // One scratch per text held at once (used only where a text is split over several nodes).
    std::string scratch[4];
    for (pugi::xml_node event = list.child("e2event"); event; event = event.next_sibling("e2event")) {
        // The event's parts in one pass over its children, the first of each name.
        // (Whether a part was found is kept beside it: the node's own tests are calls.)
        pugi::xml_node parts[std::size(kEnigma2EventParts)];
        bool found[std::size(kEnigma2EventParts)] = {};
        size_t missing = std::size(kEnigma2EventParts);
        for (pugi::xml_node child = event.first_child(); missing && child; child = child.next_sibling()) {
            const char* name = child.name();
            if (!XmlRead::NameStarts(name, "e2event")) continue;
            for (size_t k = 0; k < std::size(kEnigma2EventParts); ++k) {
                if (!found[k] && XmlRead::NameIs(name + 7, kEnigma2EventParts[k])) {
                    parts[k] = child;
                    found[k] = true;
                    --missing;
                    break;
                }
            }
        }
        if (missing) return FALSE;
        const pugi::xml_node id = parts[0], title = parts[1], start = parts[2], duration = parts[3],
                             description = parts[4], extended = parts[5];
        const double dStart = dates.Date(XmlRead::TextUtf8(start, scratch[0]));
        const double dDuration = SecondsToDays(XmlRead::TextUtf8(duration, scratch[0]));
        const Bytes shortText = XmlRead::TextUtf8(description, scratch[0]);
        const Bytes longText = XmlRead::TextUtf8(extended, scratch[1]);
        CString details = shortText.empty() ? XmlRead::FromUtf8(longText)
                                            : Joined({shortText, Bytes(kCRLFCRLF), longText});
        filler.Add(Text(XmlRead::TextUtf8(id, scratch[2])), dStart, dDuration, Text(XmlRead::TextUtf8(title, scratch[3])),
                   std::move(details));
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadDreamE1EPG(Bytes text, LPCTSTR pszChannelID, CEPGArray& epg)
{
    const std::string channel = XmlRead::ToUtf8(View16(pszChannelID ? pszChannelID : u""));
    const Bytes id(channel);
    if (id.empty()) return TRUE;
    const Finder find(id, text);
    const Finder eventOpen{Bytes(kSpanClassEvent)}, descriptionOpen{Bytes(kSpanClassDesc)}, spanEnd{Bytes(kSpanEnd)};
    const CString channelID(pszChannelID);
    size_t found = find(text, 0);
    EPGFiller filler(epg);
    LocalDates dates;
    // What an event lacks it takes from the one before.
    double start = 0.0, duration = 0.0;
    Bytes title, description;
    while (found != npos) {
        size_t pos = found + id.size() + 1;
        // Each event's parts are looked for before the next mention of the channel, so an event
        // without a description never takes the next event's (and so never hides that event).
        found = pos < text.size() ? find(text, pos) : npos;
        const size_t end = found == npos ? text.size() : found;
        if (pos > end) pos = end;
        const Bytes part = text.substr(0, end);
        auto quoted = [&](auto set) {
            const size_t open = Find(part, '\'', pos);
            if (open == npos) return;
            pos = open + 1;
            const size_t close = Find(part, '\'', pos);
            if (close != npos && close > pos) {
                set(text.substr(pos, close - pos));
                pos = close + 1;
            }
        };
        quoted([&](Bytes v) { start = dates.Date(v); });
        quoted([&](Bytes v) { duration = SecondsToDays(v); });
        auto span = [&](const Finder& open, size_t openSize, Bytes& out) {
            const size_t at = open(part, pos);
            if (at == npos) return;
            pos = at + openSize;
            const size_t close = spanEnd(part, pos);
            if (close != npos && close > pos) {
                out = text.substr(pos, close - pos);
                pos = close + Bytes(kSpanEnd).size();
            }
        };
        span(eventOpen, Bytes(kSpanClassEvent).size(), title);
        span(descriptionOpen, Bytes(kSpanClassDesc).size(), description);
        title = Trimmed(title);
        filler.Add(CString(channelID), start, duration, Text(title),
                   Joined({title, Bytes(kCRLF), description}));
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadFortisEPG(std::string reply, CEPGArray& epg)
{
    XmlRead::Document doc;
    const pugi::xml_node root = doc.Load(std::move(reply)) ? doc.Root() : pugi::xml_node();
    if (!root) return FALSE;
    const pugi::xml_node guide = root.child("results").child("epg");
    if (!guide) return FALSE;
    if (!guide.child("evt")) {
        CTRACE("CNHttpReader::GetChannelInfoFORTIS:Parse: EPG list is empty...");
        return TRUE;
    }
    EPGFiller filler(epg);
    FortisDays days;
    std::string scratch;
    for (pugi::xml_node event = guide.child("evt"), next; event; event = next) {
        // An event read leaves the tree: the library gives a page of nodes back once all of it is
        // free, so a long guide's tree does not stand beside all of its events.
        next = event.next_sibling("evt");
        struct Drop {
            pugi::xml_node parent, node;
            ~Drop() { parent.remove_child(node); }
        } drop{guide, event};
        // The children and attributes in one pass each, the first of each name.
        // (Whether a part was found is kept beside it: the node's own tests are calls.)
        pugi::xml_node name, text;
        bool hasName = false, hasText = false;
        for (pugi::xml_node child = event.first_child(); !(hasName && hasText) && child; child = child.next_sibling()) {
            const char* part = child.name();
            if (!hasName && XmlRead::NameIs(part, "name")) {
                name = child;
                hasName = true;
            } else if (!hasText && XmlRead::NameIs(part, "text")) {
                text = child;
                hasText = true;
            }
        }
        if (!hasName) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't get node name...");
            return FALSE;
        }
        // A missing attribute reads as a null value: empty id, start or end 0.0.
        const char* id = "";
        const char* times[2] = {};
        bool hasID = false;
        for (pugi::xml_attribute a = event.first_attribute(); a; a = a.next_attribute()) {
            const char* attribute = a.name();
            if (!hasID && XmlRead::NameIs(attribute, "id")) {
                id = a.value();
                hasID = true;
            } else if (!times[0] && XmlRead::NameIs(attribute, "stime")) {
                times[0] = a.value();
            } else if (!times[1] && XmlRead::NameIs(attribute, "etime")) {
                times[1] = a.value();
            }
        }
        double dates[2] = {};
        for (int k = 0; k < 2; ++k) {
            if (times[k] && !days.Date(Bytes(times[k]), dates[k])) {
                CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't convert date...");
                return FALSE;
            }
        }
        const double duration = COleDateTime::DoubleFromDate(dates[1]) - COleDateTime::DoubleFromDate(dates[0]);
        CString title = Text(XmlRead::TextUtf8(name, scratch));
        filler.Add(Text(id), dates[0], duration, std::move(title), XmlRead::FromUtf8(XmlRead::TextUtf8(text, scratch)));
    }
    return TRUE;
}

// ================= the same from UTF-16 text =================

void CReceiverListParser::ReadNeutrinoBouquets(const CString& reply, CBouquetArray& bouquets)
{
    ReadNeutrinoBouquets(Bytes(Utf8(reply)), bouquets);
}
void CReceiverListParser::ReadNeutrinoBouquetChannels(const CString& reply, LPCTSTR pszBouquetID,
                                                      CChannelArray& channels)
{
    ReadNeutrinoBouquetChannels(Bytes(Utf8(reply)), pszBouquetID, channels);
}
void CReceiverListParser::ReadNeutrinoChannels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ReadNeutrinoChannels(Bytes(Utf8(reply)), pszBouquetID, channels);
}
int CReceiverListParser::ReadEnigma2Bouquets(const CString& reply, CBouquetArray& bouquets)
{
    return ReadEnigma2Bouquets(Utf8(reply), bouquets);
}
int CReceiverListParser::ReadEnigma2Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels,
                                             BOOL bSkipDots)
{
    return ReadEnigma2Channels(Utf8(reply), pszBouquetID, channels, bSkipDots);
}
int CReceiverListParser::ReadEnigma2SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    return ReadEnigma2SubServices(Utf8(reply), pszBouquetID, channels);
}
BOOL CReceiverListParser::ReadDreamE1Bouquets(const CString& reply, CBouquetArray& bouquets)
{
    return ReadDreamE1Bouquets(Bytes(Utf8(reply)), bouquets);
}
void CReceiverListParser::ReadDreamE1Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ReadDreamE1Channels(Bytes(Utf8(reply)), pszBouquetID, channels);
}
BOOL CReceiverListParser::ReadDreamE1SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    return ReadDreamE1SubServices(Utf8(reply), pszBouquetID, channels);
}
BOOL CReceiverListParser::ReadFortisFavouriteGroups(const CString& reply, CBouquetArray& bouquets)
{
    return ReadFortisFavouriteGroups(Utf8(reply), bouquets);
}
BOOL CReceiverListParser::ReadNeutrinoEPG(const CString& reply, CEPGArray& epg)
{
    return ReadNeutrinoEPG(Bytes(Utf8(reply)), epg);
}
BOOL CReceiverListParser::ReadEnigma2EPG(const CString& reply, CEPGArray& epg)
{
    return ReadEnigma2EPG(Utf8(reply), epg);
}
BOOL CReceiverListParser::ReadDreamE1EPG(const CString& reply, LPCTSTR pszChannelID, CEPGArray& epg)
{
    return ReadDreamE1EPG(Bytes(Utf8(reply)), pszChannelID, epg);
}
BOOL CReceiverListParser::ReadFortisEPG(const CString& reply, CEPGArray& epg)
{
    return ReadFortisEPG(Utf8(reply), epg);
}

// ================= dates =================

BOOL CReceiverListParser::ConvertFORTISDate(LPCTSTR pszDate, COleDateTime& date)
{
    return FortisDate(View16(pszDate ? pszDate : u""), date);
}

COleDateTime CReceiverListParser::UnixTimeToDate(LPCTSTR pszSeconds)
{
    return DateFromUnixTime(View16(pszSeconds ? pszSeconds : u""));
}
