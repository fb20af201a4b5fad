// Expansion of user scripts: {expression} placeholders over script variables,
// evaluated strictly left to right, written into the job's code buffer.
#include <charconv>
#include <cmath>
#include <cstring>

#include "toolpath/motion/MotionNumbers.h"
#include "toolpath/gcode/PrintJob.h"
#include "toolpath/gcode/DeferredText.h"
#include "base/orvassert.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Compares length as well as bytes, so "path.speed" does not match the word "path.speed_s".
inline bool WordIs(const char* b, const char* e, const char* name)
{
    const size_t n = std::strlen(name);
    return size_t(e - b) == n && std::memcmp(b, name, n) == 0;
}

// Rounds to the nearest integer, halves away from zero, within 64 bits.
int64_t RoundI64(double v) { return motion::TruncI64(std::round(v)); }

void AppendValueText(double x, std::string* out)
{
    const double r = std::round(x);
    char buf[128];
    if (std::fabs(x - r) < 0.0001 || std::fabs(x - r) / std::fabs(x) < 0.000001) {
        // The limit keeps the cast within 64 bits; larger values go through snprintf, and the
        // widest float still fits the buffer.
        if (std::fabs(r) < 3.9e18) {
            auto res = std::to_chars(buf, buf + sizeof buf, int64_t(r));
            out->append(buf, res.ptr);
        } else {
            int n = std::snprintf(buf, sizeof buf, "%.0f", r);
            out->append(buf, size_t(n > 0 ? n : 0));
        }
        return;
    }
    int n = std::snprintf(buf, sizeof buf, "%f", x);
    if (n > 0) out->append(buf, std::min(size_t(n), sizeof buf - 1));
}

// An index past the end falls back to the first material, so "mat3.temp" in a task with two
// materials reads the first one's temperature.
const TaskMaterial* MatRecord(const CPrintTask* t, size_t want)
{
    if (!t || t->m_TaskInfo.Mats.empty()) return nullptr;
    const auto& mats = t->m_TaskInfo.Mats;
    return want < mats.size() ? &mats[want] : &mats[0];
}

}  // namespace

// Resolves one word as a variable or a number. Without a task, the material and plate variables
// read as 0 rather than failing. On false, error holds the message and value is not set.
bool CPrintJob::ResolveVariable(const char* b, const char* e, float* value, std::string* error) const
{
    const CPrintTask* task = m_TaskList.empty() ? nullptr : m_TaskList.front();
    const PrintTaskParam* prm = task ? &task->m_TaskParam : nullptr;
    auto matTemp = [&](size_t k) { const TaskMaterial* m = MatRecord(task, k); return m ? float(m->nTemp) : 0.0f; };
    auto platTemp = [&](size_t k) {
        const TaskMaterial* m = MatRecord(task, k);
        return m ? float(m->nPlatTemp) : 0.0f;
    };

    if (WordIs(b, e, "plat.basetemp")) *value = prm ? prm->dPlatTemp + prm->dPlatTempAdjust : 0.0f;
    else if (WordIs(b, e, "mat.temp") || WordIs(b, e, "mat1.temp")) *value = prm ? prm->dMatTemp : 0.0f;
    else if (WordIs(b, e, "mat2.temp")) *value = prm ? prm->dSupMatTemp : 0.0f;
    else if (WordIs(b, e, "mat3.temp")) *value = matTemp(2);
    else if (WordIs(b, e, "mat.plattemp") || WordIs(b, e, "mat1.plattemp")) *value = platTemp(0);
    else if (WordIs(b, e, "mat2.plattemp")) *value = platTemp(1);
    else if (WordIs(b, e, "mat3.plattemp")) *value = platTemp(2);
    else if (WordIs(b, e, "plat.temp")) *value = prm ? prm->dPlatTemp : 0.0f;
    else if (WordIs(b, e, "layer.id")) *value = float(m_nLayerID);
    else if (WordIs(b, e, "layer.height")) *value = m_fLayerHeight;
    else if (WordIs(b, e, "remain.min")) *value = m_fRemainTime / 60.0f;
    else if (WordIs(b, e, "remain.sec")) *value = m_fRemainTime;
    else if (WordIs(b, e, "percent")) *value = m_fDonePercent;
    else if (e - b >= 4 && std::memcmp(b, "path", 4) == 0) {
        // Path variables exist only while a path is current. Any word starting with "path" is
        // settled in this branch and never tried as a number.
        const CScanPath* p = m_pCurPath;
        if (!p) {
            *error = "Can't use path at the script";
            return false;
        }
        // The point count guards the reads below: the head values need one point and "path.headz"
        // needs a second; otherwise they give 0.
        const size_t np = p->m_vecList.size();
        // Turns a per-second speed into a per-minute one, so 50 at scale 1 gives 3000, while
        // "path.speed_s" gives 50.
        if (WordIs(b, e, "path.speed")) *value = p->m_dSpeed * p->m_dSpeedScale * 60.0f;
        else if (WordIs(b, e, "path.speed_s")) *value = p->m_dSpeed * p->m_dSpeedScale;
        else if (WordIs(b, e, "path.acc")) *value = p->m_dAcc;
        else if (WordIs(b, e, "path.temp")) *value = float(p->m_nTemp);
        else if (WordIs(b, e, "path.extruder")) *value = float(p->m_nExtruder);
        else if (WordIs(b, e, "path.headx")) *value = np > 0 ? p->m_vecList[0].x : 0.0f;
        else if (WordIs(b, e, "path.heady")) *value = np > 0 ? p->m_vecList[0].y : 0.0f;
        else if (WordIs(b, e, "path.headzhop")) *value = np > 0 ? p->m_vecList[0].z : 0.0f;
        else if (WordIs(b, e, "path.headz")) *value = np > 1 ? p->m_vecList[1].z : 0.0f;
        else if (WordIs(b, e, "path.withdraw")) *value = np > 0 ? p->m_vecList[0].extrude * m_fEScale : 0.0f;
        else {
            *error = "Unknow path variable:";
            error->append(b, e);
            return false;
        }
    } else {
        const double d = motion::ParseDouble(b, e);
        if (d == 0.0) {
            *error = "Unknow variable:";
            error->append(b, e);
            return false;
        }
        *value = motion::ParseFloat(b, e);
    }
    return true;
}

// Words must be separated by blanks and alternate between operand and operator. There is no
// precedence: "2 + 3 * 4" gives 20. Failures return text starting with ";", which G-code reads as
// a comment, so "M104 S{foo}" becomes "M104 S;Unknow variable:foo in foo".
std::string CPrintJob::ParamsTrans(const std::string& expr)
{
    std::vector<float> values;
    std::string ops;
    std::string error;
    const char* p = expr.data();
    const char* const end = p + expr.size();
    bool wantOperand = true;
    bool any = false;
    while (p < end) {
        while (p < end && IsBlank(*p)) ++p;
        if (p >= end) break;
        const char* wb = p;
        while (p < end && !IsBlank(*p)) ++p;
        any = true;
        if (wantOperand) {
            float v = 0.0f;
            if (!ResolveVariable(wb, p, &v, &error)) return ";" + error + " in " + expr;
            values.push_back(v);
        } else {
            // Only the first character of an operator word counts. Whether it is known is checked
            // later, so a bad operand is reported before a bad operator.
            ops.push_back(*wb);
        }
        wantOperand = !wantOperand;
    }
    // An empty expression or a trailing operator stops here. Past this point values holds exactly
    // one entry more than ops, which makes values[0] and values[i + 1] valid.
    if (!any || wantOperand) return "; Missing variables or parameters: " + expr;

    // The running result is a float, so whole numbers are exact only up to 16777216.
    float acc = values[0];
    for (size_t i = 0; i < ops.size(); ++i) {
        const float v = values[i + 1];
        switch (ops[i]) {
        case '+': acc = acc + v; break;
        case '-': acc = acc - v; break;
        case '*': acc = acc * v; break;
        // A divisor within 0.000001 of zero gives the divisor itself instead of an infinity.
        case '/': acc = std::fabs(v) > 0.000001f ? acc / v : v; break;
        case '%': {
            // Both sides are rounded first, so 7.5 % 3 is 8 % 3, which is 2. The sign follows the
            // left side: -7 % 3 is -1.
            const int64_t A = RoundI64(acc), B = RoundI64(v);
            acc = B != 0 ? float(A % B) : v;
            break;
        }
        case '&': acc = float(RoundI64(acc) & RoundI64(v)); break;
        default: {
            char code[16];
            // The operator is reported as its decimal byte code, so "^" shows as 94; the unsigned
            // cast keeps bytes above 127 positive.
            auto r = std::to_chars(code, code + sizeof code, int((unsigned char)ops[i]));
            return ";unknow operator: " + std::string(code, r.ptr) + " in " + expr;
        }
        }
    }
    std::string out;
    AppendValueText(double(acc), &out);
    return out;
}

// Replaces each match with what f returns for capture group 1, or for an empty string when the
// pattern has no group. Replacements go to a separate result and are not searched again. If the
// regex or f throws a standard exception, the text comes back unchanged, with no partial
// replacements.
std::string CPrintJob::StrReplace(const std::string& text, const std::regex& re,
                                  std::string (CPrintJob::*f)(const std::string&))
{
    std::string result;
    try {
        auto it = text.cbegin();
        std::smatch m;
        while (std::regex_search(it, text.cend(), m, re)) {
            result.append(it, m[0].first);
            result += (this->*f)(m.size() > 1 ? m[1].str() : std::string());
            it = m[0].second;
            if (m[0].first == m[0].second) {
                // An empty match: copy one character so the search moves on.
                if (it == text.cend()) break;
                result.push_back(*it++);
            }
        }
        result.append(it, text.cend());
    } catch (const std::exception& ex) {
        std::printf("StrReplace() Error: %s\n", ex.what());
        return text;
    }
    return result;
}

// Pairs each "{" with the nearest "}" after it, so braces do not nest: "{a{b}" evaluates "a{b".
// Inserted values are not scanned again.
void CPrintJob::ExpandLine(const char* text, size_t len, std::string* out)
{
    const char* p = text;
    const char* const end = text + len;
    while (p < end) {
        const char* open = static_cast<const char*>(std::memchr(p, '{', size_t(end - p)));
        const char* close = open ? static_cast<const char*>(std::memchr(open + 1, '}', size_t(end - open - 1))) : nullptr;
        if (!close) break;  // a "{" without a later "}" stays as it is
        out->append(p, open);
        out->append(ParamsTrans(std::string(open + 1, close)));
        p = close + 1;
    }
    out->append(p, end);
}

// Returns bit 1 when a line contains PATH_JUMP and bit 2 when one contains PATH_HEAD. Both are
// looked up in the line as written, before expansion. The buffer must be empty on entry, since the
// time added at the end covers everything in it.
int CPrintJob::AddScript(const std::vector<std::string>& lines, const char* comment)
{
    ORV_ASSERT(m_strCodeBuffer.empty());
    int flags = 0;
    if (comment) m_strCodeBuffer.AppendLine(comment, std::strlen(comment));
    std::string expanded;
    for (const std::string& line : lines) {
        if (line.find('{') == std::string::npos) {
            m_strCodeBuffer.AppendLine(line.data(), line.size());
        } else {
            expanded.clear();
            ExpandLine(line.data(), line.size(), &expanded);
            m_strCodeBuffer.AppendLine(expanded.data(), expanded.size());
        }
        if (line.find("PATH_JUMP") != std::string::npos) flags |= 1;
        if (line.find("PATH_HEAD") != std::string::npos) flags |= 2;
        if (line.compare(0, 6, "G92 E0") == 0) {
            static const char kReset[] = ";reset extuder E by script";
            m_strCodeBuffer.AppendLine(kReset, sizeof kReset - 1);
            // Stores how many amounts were captured so far, which places the reset between the
            // amounts before and after it.
            if (m_pCapture) m_pCapture->eResets.push_back(m_pCapture->eAmounts.size());
            // The script sets the printer's extruder position to zero, so the job's own E and B
            // positions must follow, or later absolute values would start from the old ones.
            m_fCurE = 0.0;
            m_fCurB = 0.0;
        }
    }
    const float t = ConvertPushCodeToCmd(m_strCodeBuffer, nullptr);
    m_JobInfo.dPrintTime += t;
    return flags;
}
