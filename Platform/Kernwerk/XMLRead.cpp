#include "XMLRead.h"

#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <string>

#include "XMLData.h"

namespace XmlRead {

namespace {

bool IsTextNode(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// Text nodes, and elements that carry their first text as their value (parse_embed_pcdata; an
// element of a tree read without that has no value).
bool IsText(pugi::xml_node n)
{
    const pugi::xml_node_type type = n.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata || (type == pugi::node_element && *n.value());
}

bool IsPair(std::u16string_view text, size_t i)
{
    return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
           text[i + 1] <= 0xDFFF;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view s)
{
    size_t begin = 0, end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// Most elements hold one text alone: it is trimmed where it stands. `next` walks the nodes whose
// texts count, `text` tells them.
template <class Next, class IsPart>
std::string_view Joined(pugi::xml_node self, Next next, IsPart text, std::string& scratch)
{
    if (!self) return {};
    // An element with its one text embedded, or a text node: nothing else to look at.
    if (!self.first_child()) {
        const pugi::xml_node_type type = self.type();
        if (type != pugi::node_pcdata && type != pugi::node_cdata && type != pugi::node_element) return {};
        return Trimmed(self.value());
    }
    pugi::xml_node first = self;
    while (first && !text(self, first)) first = next(self, first);
    if (!first) return {};
    pugi::xml_node second = next(self, first);
    while (second && !text(self, second)) second = next(self, second);
    if (!second) return Trimmed(first.value());
    scratch = first.value();
    for (pugi::xml_node n = second; n; n = next(self, n))
        if (text(self, n)) scratch += n.value();
    return Trimmed(scratch);
}

// Every text of the subtree.
bool AnyText(pugi::xml_node, pugi::xml_node n) { return IsText(n); }
// The node's own text: its value, and its text children, not what its child elements hold.
bool OwnPart(pugi::xml_node self, pugi::xml_node n) { return n == self ? IsText(n) : IsTextNode(n); }

// The text nodes of the whole subtree, the node itself first when it is one.
pugi::xml_node NextAll(pugi::xml_node top, pugi::xml_node cur) { return XmlImpl::NextInSubtree(top, cur); }
// The node's children.
pugi::xml_node NextOwn(pugi::xml_node top, pugi::xml_node cur)
{
    return cur == top ? top.first_child() : cur.next_sibling();
}

}  // namespace

std::string ToUtf8(std::u16string_view text)
{
    // Exactly sized and written through a pointer: replies of megabytes pass here.
    const size_t n = text.size();
    const char16_t* p = text.data();
    // Two or three bytes per unit from U+0080 and U+0800; a surrogate pair (two units) takes four,
    // a lone surrogate becomes U+FFFD (three).
    size_t bytes = n, surrogates = 0;
    for (size_t i = 0; i < n; ++i) {
        bytes += (p[i] >= 0x80) + (p[i] >= 0x800);
        surrogates += p[i] >= 0xD800 && p[i] <= 0xDFFF;
    }
    for (size_t i = 0; surrogates && i < n; ++i) {
        if (IsPair(text, i)) {
            bytes -= 2;
            ++i;
        }
    }
    std::string out(bytes, '\0');
    char* o = out.data();
    for (size_t i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        if (IsPair(text, i)) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        } else {
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            *o++ = static_cast<char>(0xE0 | (c >> 12));
        }
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// pugixml's own reading of UTF-16 costs several times its UTF-8 parse, and a copy of its own
// besides: the text is converted once and parsed where it stands.
bool Document::Load(std::u16string_view text) { return Load(ToUtf8(text)); }

bool Document::Load(std::string utf8)
{
    m_text = std::move(utf8);
    m_loaded = XmlImpl::LoadCheckedInPlace(m_doc, m_text.data(), m_text.size());
    return m_loaded;
}

bool Document::Load(std::string utf8, NodeVisitor& visitor)
{
    m_text = std::move(utf8);
    m_loaded = XmlImpl::LoadCheckedInPlace(
        m_doc, m_text.data(), m_text.size(),
        [](void* context, pugi::xml_node node, const Attributes& attributes) {
            static_cast<NodeVisitor*>(context)->Visit(node, attributes);
        },
        &visitor);
    return m_loaded;
}

pugi::xml_node Document::Root() const
{
    if (!m_loaded) return pugi::xml_node();
    for (pugi::xml_node n = m_doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return pugi::xml_node();
}

pugi::xml_node Document::Find(const char* name) const
{
    if (!m_loaded) return pugi::xml_node();
    const pugi::xml_node top = m_doc;
    for (pugi::xml_node n = XmlImpl::NextInSubtree(top, top); n; n = XmlImpl::NextInSubtree(top, n))
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) return n;
    return pugi::xml_node();
}

pugi::xml_node NextInSubtree(pugi::xml_node top, pugi::xml_node cur) { return XmlImpl::NextInSubtree(top, cur); }

std::string_view TextUtf8(pugi::xml_node node, std::string& scratch) { return Joined(node, NextAll, AnyText, scratch); }

CString Text(pugi::xml_node node)
{
    std::string scratch;
    return FromUtf8(Joined(node, NextAll, AnyText, scratch));
}

CString OwnText(pugi::xml_node node)
{
    std::string scratch;
    return FromUtf8(Joined(node, NextOwn, OwnPart, scratch));
}

bool Attribute(pugi::xml_node node, const char* name, CString& out)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    out = FromUtf8(a.value());
    return true;
}

bool WidenAscii(std::string_view text, char16_t* out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: told ASCII by their top bits, widened by interleaving with zeros.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(bytes)) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] >= 0x80) return false;
        out[i] = p[i];
    }
    return true;
}

CString FromUtf8(std::string_view text)
{
    if (text.empty()) return CString();
    // A short field (an index, a number, a name) is widened on the stack and copied once.
    if (text.size() <= 16) {
        char16_t wide[16];
        unsigned char top = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            top |= c;
            wide[i] = c;
        }
        if (top < 0x80) return CString(wide, static_cast<int>(text.size()));
    }
    // Plain ASCII, the most of a reply, is widened as it stands.
    std::u16string wide(text.size(), u'\0');
    if (WidenAscii(text, wide.data())) return CString(std::move(wide));
    // Decoded into room for one unit per byte: the texts are kept, so they are kept exactly sized.
    wide = TextConv::Decode(text.data(), text.size(), CP_UTF8);
    if (wide.capacity() > wide.size()) wide.shrink_to_fit();
    return CString(std::move(wide));
}

CString FromUtf8(std::initializer_list<std::string_view> parts)
{
    size_t n = 0;
    for (std::string_view part : parts) n += part.size();
    std::u16string wide(n, u'\0');
    size_t at = 0;
    bool ascii = true;
    for (std::string_view part : parts) {
        if (!(ascii = WidenAscii(part, wide.data() + at))) break;
        at += part.size();
    }
    if (ascii) return CString(std::move(wide));
    std::string joined;
    joined.reserve(n);
    for (std::string_view part : parts) joined += part;
    return FromUtf8(joined);
}

}  // namespace XmlRead
