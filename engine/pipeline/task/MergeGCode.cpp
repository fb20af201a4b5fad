// Merging several G-code files layer by layer into one file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/clocale_guard.h"
#include "files/regularfile.h"
#include "files/safefile.h"
#include "pipeline/dpu.h"

namespace {

// Whole lines of one input, with one line of look-back.
class LineReader {
public:
    ~LineReader()
    {
        std::free(m_pBuf);
        if (m_pFile) std::fclose(m_pFile);
    }
    bool Open(const std::string& path)
    {
        m_pFile = FOpenRegularFile(path, "rb");
        return m_pFile != nullptr;
    }
    // The next line without its line feed; false at the end of the input.
    bool Next(std::string_view& line)
    {
        if (m_bPushedBack) {
            m_bPushedBack = false;
            line = m_Line;
            return true;
        }
        if (!m_pFile) return false;
        const ssize_t n = ::getline(&m_pBuf, &m_nCap, m_pFile);
        if (n < 0) return false;
        size_t len = size_t(n);
        if (len && m_pBuf[len - 1] == '\n') --len;
        m_Line = std::string_view(m_pBuf, len);
        line = m_Line;
        return true;
    }
    // The last line read is returned again by the next call of Next.
    void PushBack() { m_bPushedBack = true; }

private:
    FILE* m_pFile = nullptr;
    char* m_pBuf = nullptr;
    size_t m_nCap = 0;
    std::string_view m_Line;
    bool m_bPushedBack = false;
};

// The output, written under a temporary name and renamed when complete.
class MergeOut {
public:
    explicit MergeOut(const std::string& path) : m_Path(path) {}
    bool Open() { return m_File.Open(m_Path); }
    void Write(std::string_view s)
    {
        if (m_bOk && !s.empty() && std::fwrite(s.data(), 1, s.size(), m_File.File()) != s.size())
            m_bOk = false;
    }
    void Line(std::string_view s)
    {
        Write(s);
        Write("\n");
    }
    // Closes and renames; false (and no file under the target name) when a
    // write, the close or the rename failed.
    bool Commit() { return m_File.Commit(!m_bOk); }

private:
    std::string m_Path;
    CSafeFile m_File;
    bool m_bOk = true;
};

bool Contains(std::string_view line, std::string_view what)
{
    return line.find(what) != std::string_view::npos;
}

// A path as it goes into a comment line: CR, LF and NUL become blanks.
std::string CommentText(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

// Height key of a line beginning with ";Z:" and a number: Z in hundredths of
// a millimetre, rounded to the nearest. False for any other line and for a
// number out of range.
bool HeightKey(std::string_view line, long long& key)
{
    if (line.substr(0, 3) != ";Z:") return false;
    char buf[64];
    const size_t n = std::min(line.size() - 3, sizeof(buf) - 1);
    std::memcpy(buf, line.data() + 3, n);
    buf[n] = 0;
    char* end = nullptr;
    const double z = std::strtod(buf, &end);
    if (end == buf || !std::isfinite(z) || std::fabs(z) > 1e12) return false;
    key = std::llround(z * 100.0);
    return true;
}

}  // namespace

int DPU::MergeGCodeFiles(const std::vector<std::string>& files, const std::string& outPath)
{
    // Heights are read and written with a decimal point whatever the
    // process locale.
    CNumericLocale cLocale;
    if (files.size() < 2) return -99;
    std::vector<LineReader> in(files.size());
    for (size_t j = 0; j < files.size(); ++j)
        if (!in[j].Open(files[j])) return -3511;
    MergeOut out(outPath);
    if (!out.Open()) return -3501;

    std::string_view line;
    // Head: the first input's lines before its executable block.
    for (size_t j = 0; j < in.size(); ++j) {
        while (in[j].Next(line)) {
            if (Contains(line, "; EXECUTABLE_BLOCK_START")) break;
            if (j == 0) out.Line(line);
        }
    }
    out.Line("; EXECUTABLE_BLOCK_START");

    // The object definition line of each input.
    for (LineReader& r : in) {
        if (!r.Next(line)) continue;
        if (Contains(line, "EXCLUDE_OBJECT_DEFINE"))
            out.Line(line);
        else
            r.PushBack();
    }

    // Preamble: the first input's lines up to its first layer change.
    for (size_t j = 0; j < in.size(); ++j) {
        while (in[j].Next(line)) {
            if (Contains(line, ";LAYER_CHANGE")) break;
            if (j == 0) out.Line(line);
        }
    }
    out.Line(";LAYER_CHANGE");

    // Layer sections of every input filed under their height keys.
    std::map<long long, std::string> merged;
    std::string endSection = "; KEEP ONE PRINT_END\n";
    bool endTaken = false;
    std::string section;
    for (LineReader& r : in) {
        long long key = 0;
        bool keySet = false;
        bool ending = false;
        bool ownsEnd = false;
        section.clear();
        while (r.Next(line)) {
            if (Contains(line, ";LAYER_CHANGE")) {
                if (keySet) merged[key] += section;
                section.clear();
            } else if (Contains(line, ";Z:")) {
                long long k;
                if (HeightKey(line, k)) {
                    key = k;
                    keySet = true;
                }
            } else if (Contains(line, "; PRINT_END_FLAG")) {
                ending = true;
                if (!endTaken) endTaken = ownsEnd = true;
                if (ownsEnd) endSection.append(line).append("\n");
                continue;
            } else if (Contains(line, "; EXECUTABLE_BLOCK_END")) {
                break;
            }
            if (!ending)
                section.append(line).append("\n");
            else if (ownsEnd)
                endSection.append(line).append("\n");
        }
        if (keySet && !section.empty()) merged[key] += section;
    }

    char buf[64];
    for (const auto& kv : merged) {
        out.Line(";MERGED_LAYER_CHANGE");
        std::snprintf(buf, sizeof(buf), ";MERGED_Z:%.2f", double(kv.first) / 100.0);
        out.Line(buf);
        out.Write(kv.second);
    }
    out.Write(endSection);
    out.Line("; EXECUTABLE_BLOCK_END");

    // Tails: the rest of every input after its executable block.
    for (size_t j = 0; j < in.size(); ++j) {
        const std::string name = CommentText(files[j]);
        std::snprintf(buf, sizeof(buf), "\n; file:%d", int(j));
        out.Line(buf);
        out.Write("; ");
        out.Line(name);
        while (in[j].Next(line)) out.Line(line);
        out.Write("; model: ");
        out.Line(name);
        out.Line("; file end");
    }
    return out.Commit() ? 0 : -3501;
}
