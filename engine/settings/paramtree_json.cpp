// JSON form of the settings tree, through Boost.PropertyTree. Every scalar is
// stored as a JSON string. Members are looked up by name, never by path, so a
// key holding "." round-trips.
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <utility>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/orvassert.h"
#include "files/regularfile.h"
#include "settings/paramtree.h"
#include "files/safefile.h"

using boost::property_tree::ptree;

namespace {

// Deepest nesting of objects and arrays a configuration file may have; the
// JSON reader and the item reader recurse once per level.
constexpr int kMaxJsonDepth = 512;
constexpr size_t kMaxJsonBytes = ParamTree::kMaxFileBytes;

void PutText(ptree& node, const char* name, const std::string& text)
{
    node.push_back(ptree::value_type(name, ptree(text)));
}

void PutInt(ptree& node, const char* name, int32_t v)
{
    PutText(node, name, std::to_string(v));
}

// "%f" of v (six digits after the point) in the C locale, whatever the
// process locale.
std::string FixedText(double v)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "nan";   // not reached for finite values; "nan" reads back as unreadable
    return std::string(buf, r.ptr);
}

const ptree* Member(const ptree& node, const char* name)
{
    auto it = node.find(name);
    return it == node.not_found() ? nullptr : &it->second;
}

template <class T>
T ReadNumber(const ptree& node, T def, bool* unreadable = nullptr)
{
    boost::optional<T> v = node.get_value_optional<T>();
    if (!v && unreadable) *unreadable = true;
    return v ? *v : def;
}

template <class T>
T MemberNumber(const ptree& node, const char* name, T def)
{
    const ptree* m = Member(node, name);
    return m ? ReadNumber<T>(*m, def) : def;
}

std::string MemberText(const ptree& node, const char* name, const std::string& def)
{
    const ptree* m = Member(node, name);
    return m ? m->data() : def;
}

// Fills values from an array member; a member without elements gives one
// value, its own text read as a number, or def.
template <class T>
void ReadNumberList(const ptree& attr, const char* name, T def, std::vector<T>& out,
                    bool& unreadable)
{
    out.clear();
    const ptree* m = Member(attr, name);
    if (m && !m->empty()) {
        out.reserve(m->size());
        for (const auto& el : *m) out.push_back(ReadNumber<T>(el.second, def, &unreadable));
    } else {
        out.push_back(m ? ReadNumber<T>(*m, def, &unreadable) : def);
    }
}

// The number a text holds when it is one as a whole (blanks around it
// allowed), in the C locale; false for anything else.
bool TextNumber(const std::string& text, double& v)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (b < e && text[b] == '+') ++b;
    if (b == e) return false;
    const auto r = std::from_chars(text.data() + b, text.data() + e, v);
    return r.ec == std::errc() && r.ptr == text.data() + e && std::isfinite(v);
}

// Integer list of an item: as ReadNumberList, and a number that an element
// cannot hold (beyond the 32-bit range, or not whole) is kept in unfit by
// its position, the element holding the default like any unreadable value.
void ReadIntList(const ptree& attr, const char* name, int32_t def, std::vector<int32_t>& out, bool& unreadable,
                 std::map<size_t, double>& unfit)
{
    unfit.clear();
    out.clear();
    const auto one = [&](const ptree& node) {
        bool bad = false;
        out.push_back(ReadNumber<int32_t>(node, def, &bad));
        if (!bad) return;
        unreadable = true;
        double v = 0;
        if (TextNumber(node.data(), v)) unfit[out.size() - 1] = v;
    };
    const ptree* m = Member(attr, name);
    if (m && !m->empty()) {
        out.reserve(m->size());
        for (const auto& el : *m) one(el.second);
    } else if (m) {
        one(*m);
    } else {
        out.push_back(def);
    }
}

bool IsIntListType(int32_t t)
{
    return t == ParamType::Int || t == ParamType::Check || t == ParamType::List ||
           t == ParamType::IntList;
}

bool IsStrListType(int32_t t)
{
    return t == ParamType::Text || t == ParamType::List || t == ParamType::Text2 ||
           t == ParamType::Text3 || t == ParamType::IntList;
}

// Section id from a root member name, read like atoi (leading blanks and a
// sign, digits up to the first other character, none gives 0); values
// beyond the 32-bit range saturate.
int32_t SectionId(const std::string& name)
{
    size_t i = 0;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    bool neg = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) neg = name[i++] == '-';
    long long v = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        v = v * 10 + (name[i] - '0');
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

// Depth of the deepest object or array; stops counting past the limit.
int JsonDepth(const std::string& text)
{
    int depth = 0, maxDepth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > maxDepth) maxDepth = depth;
            if (maxDepth > kMaxJsonDepth) return maxDepth;
        } else if (c == '}' || c == ']') {
            if (depth > 0) --depth;
        }
    }
    return maxDepth;
}

}  // namespace

void ParamItem::Write2Tree(ptree& node) const
{
    ptree attr;
    PutText(attr, "Desc", Desc);
    PutText(attr, "Tip", Tip);
    if (!Hyperlink.empty()) PutText(attr, "Hyperlink", Hyperlink);
    PutInt(attr, "Type", Type);
    PutInt(attr, "Prior", Prior);
    PutInt(attr, "Inherit", Inherit);
    PutText(attr, "Link", Link ? "1" : "0");
    if (Type == ParamType::Section) PutInt(attr, "Ver", Ver);
    if (IsIntListType(Type)) {
        ptree arr;
        for (int32_t v : nValues) arr.push_back(ptree::value_type("", ptree(std::to_string(v))));
        attr.push_back(ptree::value_type("integer", std::move(arr)));
    } else if (Type == ParamType::Double) {
        ptree arr;
        for (double v : dValues) arr.push_back(ptree::value_type("", ptree(FixedText(v))));
        attr.push_back(ptree::value_type("float", std::move(arr)));
    }
    if ((Type == ParamType::Int || Type == ParamType::Double) && Range.IsValid()) {
        ptree range, mn, mx;
        mn.put_value(Range.min);
        mx.put_value(Range.max);
        range.push_back(ptree::value_type("min", std::move(mn)));
        range.push_back(ptree::value_type("max", std::move(mx)));
        attr.push_back(ptree::value_type("Range", std::move(range)));
    }
    if (IsStrListType(Type) && !strValues.empty()) {
        ptree arr;
        for (const std::string& s : strValues) arr.push_back(ptree::value_type("", ptree(s)));
        attr.push_back(ptree::value_type("str", std::move(arr)));
    }
    node.push_back(ptree::value_type(key, std::move(attr)));
    if (!SubItems.empty()) {
        ptree subs;
        for (const ParamItem& c : SubItems) {
            ptree child;
            c.Write2Tree(child);
            subs.push_back(ptree::value_type("", std::move(child)));
        }
        node.push_back(ptree::value_type("SubItems", std::move(subs)));
    }
}

int ParamItem::ParseTree(const ptree& node)
{
    SubItems.clear();
    if (node.empty()) return 0;   // no member, no key: nothing to read
    key = node.begin()->first;
    const ptree& attr = node.begin()->second;

    Type = MemberNumber<int32_t>(attr, "Type", -1);
    Desc = MemberText(attr, "Desc", " ");
    Tip = MemberText(attr, "Tip", "");
    Hyperlink = MemberText(attr, "Hyperlink", "");
    Prior = MemberNumber<int32_t>(attr, "Prior", 0);
    Inherit = MemberNumber<int32_t>(attr, "Inherit", 0);
    Ver = MemberNumber<int32_t>(attr, "Ver", 0);
    Link = MemberNumber<int32_t>(attr, "Link", 1) != 0;

    Unreadable = false;
    UnfitNumbers.clear();
    if (IsIntListType(Type)) ReadIntList(attr, "integer", -1, nValues, Unreadable, UnfitNumbers);
    if (Type == ParamType::Double) ReadNumberList<double>(attr, "float", -1e10, dValues, Unreadable);
    if (Type == ParamType::Int || Type == ParamType::Double) {
        Range.min = -1;
        Range.max = -1;
        if (const ptree* r = Member(attr, "Range")) {
            Range.min = MemberNumber<double>(*r, "min", -1);
            Range.max = MemberNumber<double>(*r, "max", -1);
        }
    }
    if (IsStrListType(Type)) {
        strValues.clear();
        if (const ptree* s = Member(attr, "str")) {
            strValues.reserve(s->size());
            for (const auto& el : *s) strValues.push_back(el.second.data());
        }
    }

    if (const ptree* subs = Member(node, "SubItems")) {
        for (const auto& el : *subs) {
            if (el.second.empty()) continue;   // an item object without members
            SubItems.emplace_back();
            ParamItem& c = SubItems.back();
            c.Parent = this;
            c.ParseTree(el.second);
        }
    }
    ORV_ASSERT(Type != ParamType::List || !nValues.empty());
    return 0;
}

int32_t ParamTree::WriteToText(std::string& text) const
{
    try {
        ptree root;
        for (const auto& kv : m_Root) {
            ptree sec;
            kv.second.Write2Tree(sec);
            root.push_back(ptree::value_type(std::to_string(kv.first), std::move(sec)));
        }
        std::ostringstream os;
        boost::property_tree::write_json(os, root, true);
        text = os.str();
    } catch (const std::exception& e) {
        std::cout << "Write param tree to file, Error: " << e.what() << '\n';
        return -1;
    }
    return 0;
}

int32_t ParamTree::WriteToFile(const std::string& path) const
{
    std::string text;
    if (WriteToText(text) != 0) return -1;
    // Written under a temporary name and renamed, so a failed write never
    // leaves a half file under the target name.
    std::string why;
    if (!CSafeFile::WriteWhole(path, text.data(), text.size(), &why)) {
        std::cout << "Write param tree to file, Error: " << why << '\n';
        return -1;
    }
    return 0;
}

int32_t ParamTree::ParseText(const std::string& text, const std::string& sourceName, std::string* error)
{
    ptree root;
    try {
        if (text.size() > kMaxJsonBytes)
            throw boost::property_tree::json_parser_error("file too large", sourceName, 0);
        if (JsonDepth(text) > kMaxJsonDepth)
            throw boost::property_tree::json_parser_error("nesting too deep", sourceName, 0);
        // The parser walks the text in memory: read_json would take it
        // through a stream a character at a time, for the same result.
        namespace jd = boost::property_tree::json_parser::detail;
        jd::standard_callbacks<ptree> callbacks;
        jd::encoding<char> encoding;
        jd::read_json_internal(text.data(), text.data() + text.size(), encoding, callbacks, sourceName);
        root.swap(callbacks.output());
    } catch (const boost::property_tree::json_parser_error& e) {
        boost::property_tree::json_parser_error named(e.message(), sourceName, e.line());
        std::cout << "Read Param from JSON file, error:" << named.what() << '\n';
        if (error) {
            *error = "It is not a settings file: " + e.message();
            if (e.line() > 0) *error += " in line " + std::to_string(e.line());
            *error += ".";
        }
        return -1;
    } catch (const std::exception& e) {
        std::cout << "Read Param from JSON file, error:" << e.what() << '\n';
        if (error) *error = std::string("It is not a settings file: ") + e.what() + ".";
        return -1;
    }

    int32_t count = 0;
    for (const auto& member : root) {
        if (member.second.empty()) continue;   // an item object without members
        const int32_t id = SectionId(member.first);
        ParamItem& sec = m_Root.CreateForWrite(id);
        sec.ParseTree(member.second);
        sec.Parent = nullptr;
        ++count;
    }
    // Re-read sections have new children: an index over the old ones would
    // point at freed items.
    if (count > 0) ClearItemMap();

    ConstItemMap check;
    for (const auto& kv : std::as_const(m_Root)) Insert2ItemMap(&kv.second, check);
    return count;
}

int32_t ParamTree::ParseFile(const std::string& path, std::string* error)
{
    // Only a regular file: opening a FIFO would wait for a writer.
    bool notRegular = false;
    FILE* in = FOpenRegularFile(path, "rb", &notRegular);
    if (!in) {
        std::cout << "Read Param from JSON file, error:" << path << ": cannot open file" << '\n';
        if (error) *error = notRegular ? "It is not a file." : "The file cannot be opened.";
        return -1;
    }
    // Read in chunks so that no file, whatever it claims as its size, is
    // read past the limit.
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        text.append(chunk, n);
        if (text.size() > kMaxJsonBytes) {
            std::fclose(in);
            std::cout << "Read Param from JSON file, error:" << path << ": file too large" << '\n';
            if (error) *error = "The file is larger than any settings file (" + std::to_string(kMaxJsonBytes >> 20) + " MB).";
            return -1;
        }
    }
    const bool bad = std::ferror(in) != 0;
    std::fclose(in);
    if (bad) {
        std::cout << "Read Param from JSON file, error:" << path << ": read error" << '\n';
        if (error) *error = "The file cannot be read.";
        return -1;
    }
    return ParseText(text, path, error);
}
