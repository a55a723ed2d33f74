// langgen <table.tsv> <output.cpp>
//
// Reads the interface text table (a header line "key en bn ar hi", then one key
// per line with its four texts, separated by tabs) and writes it as constant
// UTF-16 data with a hash index. Any fault in the table fails the build with
// "<file>:<line>: <what>", so a broken translation never reaches the program.
//
// Escapes inside a text: \n line break, \t tab, \s blank, \\ backslash. A raw
// blank at either end of a text is refused: write \s, so editors that strip
// trailing blanks cannot change a text unnoticed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kLanguages = 4;
const char *const kLanguageCodes[kLanguages] = {"en", "bn", "ar", "hi"};
const std::string kProductName = "Varno Kelto";

struct Row {
    std::string key;
    std::u16string text[kLanguages];
    int line = 0;
};

struct Failure {
    int line;
    std::string what;
};

std::vector<std::string> split(const std::string &line, char sep)
{
    std::vector<std::string> out;
    std::string::size_type from = 0;
    for (;;) {
        const auto at = line.find(sep, from);
        out.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

// Decodes UTF-8 into UTF-16; false on malformed input.
bool decodeUtf8(const std::string &in, std::u16string &out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        char32_t cp = 0;
        int extra = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            extra = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            extra = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= in.size() && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Resolves the escapes of one text; an empty string in error means success.
std::u16string unescape(const std::u16string &raw, std::string &error)
{
    std::u16string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\') {
            out.push_back(raw[i]);
            continue;
        }
        if (i + 1 == raw.size()) {
            error = "a text ends with a lone backslash";
            return out;
        }
        switch (raw[++i]) {
        case u'n': out.push_back(u'\n'); break;
        case u't': out.push_back(u'\t'); break;
        case u's': out.push_back(u' '); break;
        case u'\\': out.push_back(u'\\'); break;
        default:
            error = "unknown escape in a text (use \\n, \\t, \\s or \\\\)";
            return out;
        }
    }
    return out;
}

std::string toUtf8(const std::u16string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// The named placeholders of a text ("{name}", "{d}", ...), sorted, repeats kept.
std::vector<std::u16string> placeholders(const std::u16string &text)
{
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'{')
            continue;
        std::size_t j = i + 1;
        while (j < text.size() && ((text[j] >= u'a' && text[j] <= u'z') || text[j] == u'_'))
            ++j;
        if (j > i + 1 && j < text.size() && text[j] == u'}')
            out.push_back(text.substr(i, j - i + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string joinPlaceholders(const std::vector<std::u16string> &list)
{
    if (list.empty())
        return "none";
    std::string out;
    for (const auto &p : list)
        out += (out.empty() ? "" : " ") + toUtf8(p);
    return out;
}

bool validKey(const std::string &key)
{
    if (key.empty() || !(key[0] >= 'a' && key[0] <= 'z'))
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0; }

// Must match the runtime lookup in app/utils/lang/lang_table.cpp.
std::uint32_t hashKey(const std::u16string &key)
{
    std::uint32_t h = 2166136261u;
    for (char16_t c : key) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string cppLiteral(const std::u16string &text)
{
    std::string out = "u\"";
    char buf[16];
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c == u'?') {
            out += "\\?";
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF)) {
            // Not allowed as \u: close the literal so no hex digit runs on.
            std::snprintf(buf, sizeof buf, "\\x%04X\"u\"", static_cast<unsigned>(c));
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    out += "\"";
    return out;
}

void checkRow(const Row &row, std::vector<Failure> &failures)
{
    const std::u16string &en = row.text[0];
    const auto enPlaceholders = placeholders(en);
    const auto enBreaks = std::count(en.begin(), en.end(), u'\n');
    const bool enNamesProduct = toUtf8(en).find(kProductName) != std::string::npos;
    for (int l = 1; l < kLanguages; ++l) {
        const std::u16string &t = row.text[l];
        const std::string where = "`" + row.key + "` (" + kLanguageCodes[l] + "): ";
        const auto p = placeholders(t);
        if (p != enPlaceholders)
            failures.push_back({row.line, where + "placeholders " + joinPlaceholders(p)
                                              + " differ from English " + joinPlaceholders(enPlaceholders)});
        const auto breaks = std::count(t.begin(), t.end(), u'\n');
        if (breaks != enBreaks)
            failures.push_back({row.line, where + std::to_string(breaks) + " line breaks, English has "
                                              + std::to_string(enBreaks)});
        if (enNamesProduct && toUtf8(t).find(kProductName) == std::string::npos)
            failures.push_back({row.line, where + "the product name must stay \"" + kProductName + "\""});
    }
}

std::string generate(const std::vector<Row> &rows)
{
    std::size_t slots = 1;
    while (slots < rows.size() * 2)
        slots <<= 1;
    std::vector<int> index(slots, -1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::u16string key(rows[r].key.begin(), rows[r].key.end());
        std::size_t s = hashKey(key) & (slots - 1);
        while (index[s] >= 0)
            s = (s + 1) & (slots - 1);
        index[s] = static_cast<int>(r);
    }

    std::ostringstream out;
    out << "// Generated by langgen from the text table. Do not edit.\n"
           "#include \"app/utils/lang/lang_table_data.h\"\n\n"
           "namespace vk::lang::data {\n\n"
           "const Row kRows[] = {\n";
    for (const Row &row : rows) {
        out << "    {u\"" << row.key << "\", {";
        for (int l = 0; l < kLanguages; ++l)
            out << (l ? ", " : "") << cppLiteral(row.text[l]);
        out << "}},\n";
    }
    out << "};\n\nconst qsizetype kRowCount = " << rows.size() << ";\n\n"
        << "const std::int16_t kSlots[] = {";
    for (std::size_t s = 0; s < slots; ++s)
        out << (s % 16 == 0 ? "\n    " : " ") << index[s] << ",";
    out << "\n};\n\nconst std::uint32_t kSlotMask = " << (slots - 1) << "u;\n\n"
        << "} // namespace vk::lang::data\n";
    return out.str();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: langgen <table.tsv> <output.cpp>\n";
        return 2;
    }
    const std::string inPath = argv[1];
    const std::string outPath = argv[2];
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        std::cerr << inPath << ": cannot be read\n";
        return 1;
    }

    std::vector<Row> rows;
    std::vector<Failure> failures;
    std::map<std::string, int> seen;
    std::string line;
    int lineNo = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto fields = split(line, '\t');
        if (!header) {
            if (fields != std::vector<std::string>{"key", "en", "bn", "ar", "hi"}) {
                failures.push_back({lineNo, "the first line must be the header: key, en, bn, ar, hi"});
                break;
            }
            header = true;
            continue;
        }
        Row row;
        row.key = fields[0];
        row.line = lineNo;
        if (!validKey(row.key)) {
            failures.push_back({lineNo, "`" + row.key + "` is not a lower_snake key"});
            continue;
        }
        if (auto [it, fresh] = seen.emplace(row.key, lineNo); !fresh) {
            failures.push_back({lineNo, "duplicate key `" + row.key + "` (first on line "
                                            + std::to_string(it->second) + ")"});
            continue;
        }
        if (fields.size() > 1 + kLanguages) {
            failures.push_back({lineNo, "`" + row.key + "` has more than four texts"});
            continue;
        }
        bool ok = true;
        for (int l = 0; l < kLanguages; ++l) {
            const std::string where = "`" + row.key + "` (" + kLanguageCodes[l] + "): ";
            const std::size_t f = static_cast<std::size_t>(l) + 1;
            if (f >= fields.size() || fields[f].empty()) {
                failures.push_back({lineNo, where + "missing text"});
                ok = false;
                continue;
            }
            std::u16string raw;
            if (!decodeUtf8(fields[f], raw)) {
                failures.push_back({lineNo, where + "not valid UTF-8"});
                ok = false;
                continue;
            }
            if (std::any_of(raw.begin(), raw.end(), [](char16_t c) { return c < 0x20; })) {
                failures.push_back({lineNo, where + "control character in the text (write \\n or \\t)"});
                ok = false;
                continue;
            }
            if (isBlank(raw.front()) || isBlank(raw.back())) {
                failures.push_back({lineNo, where + "raw blank at an end of the text (write \\s)"});
                ok = false;
                continue;
            }
            std::string error;
            row.text[l] = unescape(raw, error);
            if (!error.empty()) {
                failures.push_back({lineNo, where + error});
                ok = false;
            }
        }
        if (!ok)
            continue;
        checkRow(row, failures);
        rows.push_back(std::move(row));
    }
    if (!header && failures.empty())
        failures.push_back({lineNo, "no header line"});
    if (rows.size() > 32000)
        failures.push_back({lineNo, "too many keys for the index"});

    if (!failures.empty()) {
        for (const auto &f : failures)
            std::cerr << inPath << ":" << f.line << ": error: " << f.what << "\n";
        return 1;
    }

    const std::string text = generate(rows);
    // Leave an unchanged output alone so that nothing rebuilds.
    {
        std::ifstream old(outPath, std::ios::binary);
        std::ostringstream current;
        current << old.rdbuf();
        if (old && current.str() == text)
            return 0;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::cerr << outPath << ": cannot be written\n";
        return 1;
    }
    return 0;
}
