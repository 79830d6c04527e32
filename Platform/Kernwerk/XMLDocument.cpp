#include "XMLDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "XMLData.h"
#include "XMLRead.h"

using namespace XmlImpl;

namespace {

// Comments and processing instructions are kept so a loaded file saves as it came.
const unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

// pugixml lets an attribute occur twice on one element; XML does not, and the reads would be
// ambiguous. Every document is checked, replies of megabytes too: the library walks the tree
// itself (one call per node), and the few attributes of a node are compared pairwise. A reader
// given to the load is shown each node with its attributes from this walk, so it needs no walk
// over the tree or the attributes of its own.
class DuplicateAttributes : public pugi::xml_tree_walker {
    // A handle is one pointer (a standard-layout class), which this reads.
    static bool Held(const pugi::xml_attribute& a)
    {
        static_assert(std::is_standard_layout_v<pugi::xml_attribute> &&
                      sizeof(pugi::xml_attribute) == sizeof(pugi::xml_attribute_struct*));
        return *reinterpret_cast<pugi::xml_attribute_struct* const*>(&a) != nullptr;
    }
    // Up to this many names are compared pairwise where they stand; more are sorted.
    static constexpr size_t kFew = 8;

public:
    explicit DuplicateAttributes(Visit visit = nullptr, void* context = nullptr) : m_visit(visit), m_context(context) {}
    bool Found() const { return m_found; }

    bool for_each(pugi::xml_node& node) override { return m_visit ? Shown(node) : Checked(node); }

private:
    bool Twice(const char* const* names, size_t n)
    {
        if (n <= kFew) {
            for (size_t i = 1; i < n; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (names[i][0] == names[j][0] && std::strcmp(names[i], names[j]) == 0) return true;
            return false;
        }
        m_sorted.assign(names, names + n);
        std::sort(m_sorted.begin(), m_sorted.end());
        return std::adjacent_find(m_sorted.begin(), m_sorted.end()) != m_sorted.end();
    }

    // Without a reader only nodes with two attributes or more are looked at. Handles are tested
    // as the pointers they hold: the library's own tests are calls, and this runs for every node
    // of every reply.
    bool Checked(const pugi::xml_node& node)
    {
        const pugi::xml_attribute first = node.first_attribute();
        if (!Held(first)) return true;
        const pugi::xml_attribute second = first.next_attribute();
        if (!Held(second)) return true;
        const char* names[kFew] = {first.name(), second.name()};
        size_t n = 2;
        pugi::xml_attribute a = second.next_attribute();
        for (; Held(a) && n < kFew; a = a.next_attribute()) names[n++] = a.name();
        if (!Held(a)) return !(m_found = Twice(names, n));
        m_names.assign(names, names + n);
        for (; Held(a); a = a.next_attribute()) m_names.push_back(a.name());
        return !(m_found = Twice(m_names.data(), m_names.size()));
    }

    // With a reader: every node, shown with its attributes' names and values once they are found
    // sound.
    bool Shown(const pugi::xml_node& node)
    {
        const char* names[kFew];
        const char* values[kFew];
        XmlRead::Attributes attributes{names, values, 0};
        pugi::xml_attribute a = node.first_attribute();
        for (; Held(a) && attributes.count < kFew; a = a.next_attribute(), ++attributes.count) {
            names[attributes.count] = a.name();
            values[attributes.count] = a.value();
        }
        if (Held(a)) {
            m_names.assign(names, names + kFew);
            m_values.assign(values, values + kFew);
            for (; Held(a); a = a.next_attribute()) {
                m_names.push_back(a.name());
                m_values.push_back(a.value());
            }
            attributes = {m_names.data(), m_values.data(), m_names.size()};
        }
        if ((m_found = Twice(attributes.names, attributes.count))) return false;
        m_visit(m_context, node, attributes);
        return true;
    }

    const Visit m_visit;
    void* const m_context;
    std::vector<const char*> m_names, m_values;
    std::vector<std::string_view> m_sorted;
    bool m_found = false;
};

bool HasDuplicateAttributes(pugi::xml_document& doc, Visit visit = nullptr, void* context = nullptr)
{
    DuplicateAttributes check(visit, context);
    doc.traverse(check);
    return check.Found();
}

// Parses into a new tree; the tree must have exactly one root element.
std::shared_ptr<CXMLDocumentData> Parse(const void* data, size_t bytes, pugi::xml_encoding encoding)
{
    auto result = std::make_shared<CXMLDocumentData>();
    if (!LoadChecked(result->doc, data, bytes, encoding)) return nullptr;
    return result;
}

}  // namespace

namespace {
// One root element and no attribute twice on an element.
// bAttributes: FALSE when the text was seen to hold no attribute at all (nothing to compare).
// visit: see LoadCheckedInPlace (the walk is then made in any case).
bool IsSound(pugi::xml_document& doc, bool bAttributes = true, Visit visit = nullptr, void* context = nullptr)
{
    int roots = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) ++roots;
    if (roots != 1) return false;
    return (!bAttributes && !visit) || !HasDuplicateAttributes(doc, visit, context);
}
}  // namespace

bool XmlImpl::LoadChecked(pugi::xml_document& doc, const void* data, size_t bytes, pugi::xml_encoding encoding)
{
    return doc.load_buffer(data, bytes, kParseOptions, encoding).status == pugi::status_ok && IsSound(doc);
}

namespace {
// Whether the text can hold an attribute: every attribute needs its "=", and a document without
// one beyond its declaration (a guide of megabytes often) has no attribute twice either, so the
// walk over its whole tree is spared.
bool MayHaveAttributes(const char* text, size_t bytes)
{
    std::string_view rest(text, bytes);
    if (rest.substr(0, 5) == "<?xml") {
        const size_t end = rest.find("?>");
        if (end == std::string_view::npos) return true;
        rest.remove_prefix(end + 2);
    }
    return std::memchr(rest.data(), '=', rest.size()) != nullptr;
}
}  // namespace

bool XmlImpl::LoadCheckedInPlace(pugi::xml_document& doc, char* utf8, size_t bytes, Visit visit, void* context)
{
    // Asked before the parse, which writes into the text.
    const bool attributes = MayHaveAttributes(utf8, bytes);
    if (doc.load_buffer_inplace(utf8, bytes, kParseOptions | pugi::parse_embed_pcdata, pugi::encoding_utf8).status !=
        pugi::status_ok)
        return false;
    return IsSound(doc, attributes, visit, context);
}

namespace {

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

BOOL CXMLDocument::Create(LPCTSTR rootName, BOOL bDeclaration)
{
    m_data.reset();
    if (!IsValidName(rootName)) return FALSE;
    auto data = std::make_shared<CXMLDocumentData>();
    if (!data->doc.append_child(Utf8(rootName).c_str())) return FALSE;
    data->declaration = bDeclaration != FALSE;
    m_data = std::move(data);
    return TRUE;
}

BOOL CXMLDocument::LoadXML(LPCTSTR text)
{
    m_data.reset();
    if (!text) return FALSE;
    // The text is UTF-16 already; naming the encoding keeps pugixml from following the
    // declaration's (a receiver's reply declares the code page it was sent in).
    m_data = Parse(text, TextConv::StrLen(text) * sizeof(char16_t), pugi::encoding_utf16);
    return IsValid();
}

BOOL CXMLDocument::Load(LPCTSTR path)
{
    m_data.reset();
    if (!path || !*path) return FALSE;
    std::string bytes;
    {
        FILE* f = std::fopen(Utf8(path).c_str(), "rb");
        if (!f) return FALSE;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) return FALSE;
    }

    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    // A byte-order mark or zero bytes at the start (UTF-16/32): pugixml tells those apart itself.
    const bool utf8Bom = size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
    const bool wide =
        size >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF) || u[0] == 0 || u[1] == 0);
    if (utf8Bom || wide) {
        m_data = Parse(bytes.data(), size, utf8Bom ? pugi::encoding_utf8 : pugi::encoding_auto);
        return IsValid();
    }

    const std::string enc = TextConv::XmlDeclaredEncoding(bytes.data(), size);
    UINT codePage = enc.empty() ? CP_UTF8 : TextConv::CodePageOfCharset(enc);
    // an encoding we cannot decode (or UTF-7, which XML does not allow): refuse rather than misread
    if (codePage == 0 || codePage == CP_UTF7) return FALSE;
    if (codePage == CP_UTF8) {
        m_data = Parse(bytes.data(), size, pugi::encoding_utf8);
    } else {
        const std::u16string text = TextConv::Decode(bytes.data(), size, codePage);
        m_data = Parse(text.data(), text.size() * sizeof(char16_t), pugi::encoding_utf16);
    }
    return IsValid();
}

BOOL CXMLDocument::Save(LPCTSTR path) const
{
    if (!m_data || !path || !*path || !m_data->Root()) return FALSE;

    StringWriter out;
    if (m_data->declaration) out.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    for (pugi::xml_node n = m_data->doc.first_child(); n; n = n.next_sibling()) {
        if (m_data->IsPendingHolder(n)) continue;
        n.print(out, "\t", pugi::format_default, pugi::encoding_utf8);
    }

    // Written beside the target and renamed over it, so a full disk or a crash never leaves a
    // half-written file behind.
    static std::atomic<unsigned> s_counter{0};
    const std::string target = Utf8(path);
    const std::string temp = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return FALSE;
    bool ok = WriteAll(fd, out.text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok ? TRUE : FALSE;
}

BOOL CXMLDocument::GetRootNode(CXMLNode& node) const
{
    if (!m_data) return FALSE;
    pugi::xml_node root = m_data->Root();
    if (!root) return FALSE;
    node = CXMLNode(m_data, root.internal_object());
    return TRUE;
}

BOOL CXMLDocument::FindNode(LPCTSTR path, CXMLNode& node) const
{
    if (!m_data || !path) return FALSE;
    const std::string p = Utf8(path);
    pugi::xml_node doc = m_data->doc;
    if (IsPlainName(p)) {
        for (pugi::xml_node n = NextInSubtree(doc, doc); n; n = NextInSubtree(doc, n)) {
            if (m_data->IsPendingHolder(n)) {
                // Skip the waiting elements: continue after the holder's subtree.
                pugi::xml_node next = n.next_sibling();
                if (!next) break;
                n = next;
            }
            if (n.type() == pugi::node_element && (p == "*" || p == n.name())) {
                node = CXMLNode(m_data, n.internal_object());
                return TRUE;
            }
        }
        return FALSE;
    }
    std::vector<pugi::xml_node_struct*> found;
    if (!Select(*m_data, doc, p, true, found) || found.empty()) return FALSE;
    node = CXMLNode(m_data, found.front());
    return TRUE;
}

BOOL CXMLDocument::CreateDocumentElement(LPCTSTR name, CXMLElement& element)
{
    if (!m_data || !IsValidName(name)) return FALSE;
    pugi::xml_node n = m_data->Pending().append_child(Utf8(name).c_str());
    if (!n) return FALSE;
    element.m_data = m_data;
    element.m_node = n.internal_object();
    return TRUE;
}
