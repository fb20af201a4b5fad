/*
 * Checks a settings tree against the shipped defaults, which are parsed once and then shared. The
 * basic check walks the shipped number items, looks each up by name in the given tree, puts the
 * default in place of an unreadable current value and reports one outside its range as an error.
 * The check for incoming settings runs that on a copy, adds a stricter rule for two ID settings
 * over all their value sets, and hands the copy back only if nothing failed. Both print each
 * finding and can also collect it.
 */
#include "settings/paramcheck.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <iostream>

#include "settings/paramaccess.h"

// The text of Data/default.conf, generated into the build folder.
extern const char* const g_ShippedSettingsText;
extern const unsigned long g_ShippedSettingsSize;

namespace {

// Value a failed read leaves in a real item.
constexpr double kUnreadDouble = -1e10;

// Whole numbers in full ("1000000"), others in their shortest form.
std::string Number(double v)
{
    // The 1e15 bound keeps the cast within long long. NaN and infinity fail these tests and go to
    // to_chars, as does a fraction such as 0.25.
    if (std::fabs(v) < 1e15 && v == std::floor(v)) return std::to_string((long long)v);
    // The shortest form of a double fits easily in 64 characters, so the error code of to_chars
    // needs no test.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool IsNumberType(int32_t t)
{
    return t == ParamType::Int || t == ParamType::Double || t == ParamType::Check ||
           t == ParamType::List || t == ParamType::IntList;
}

// The shipped default of an item for set index i (its only value when it
// has one per set fewer).
double ShippedDefault(const ParamItem& ref, size_t i)
{
    // With a single stored value {7}, index 2 falls back to element 0 and gives 7; an item with no
    // values gives 0.
    if (ref.Type == ParamType::Double) {
        if (ref.dValues.empty()) return 0;
        return ref.dValues[i < ref.dValues.size() ? i : 0];
    }
    if (ref.nValues.empty()) return 0;
    return ref.nValues[i < ref.nValues.size() ? i : 0];
}

// The prefix goes to the console only; collected lines hold the bare sentence, which
// CheckIncomingSettings later matches by its beginning.
void Emit(const std::string& prefix, const std::string& line, std::vector<std::string>* lines)
{
    std::cout << "CheckSettings() " << prefix << line << '\n';
    if (lines) lines->push_back(line);
}

}  // namespace

const ParamTree& ShippedSettings()
{
    // C++ runs this initialiser once, and threads that arrive meanwhile wait for it to finish.
    static const ParamTree s_Tree = [] {
        ParamTree t;
        t.ParseText(std::string(g_ShippedSettingsText, g_ShippedSettingsSize), "default.conf");
        t.GetItem("Slice Thick");   // builds the name index before threads read it
        return t;
    }();
    return s_Tree;
}

// Returns 0 or SETTINGS_ERR_RANGE. Replacing an unreadable value is only a warning and leaves the
// result alone; a range error leaves the value as it is, and the walk goes on so that later errors
// are reported too.
int CheckSettings(ParamTree& tree, std::vector<std::string>* lines)
{
    const ParamTree& ref = ShippedSettings();
    const ParamTree& ro = tree;

    // A tree without any sections gets no section warnings, as there would be one for every
    // shipped section.
    if (!ro.m_Root.empty()) {
        for (const auto& sec : ref.m_Root) {
            if (ro.m_Root.count(sec.first)) continue;
            Emit("Warning:   ",
                 "The configuration has no section " + std::to_string(sec.first) + " (\"" +
                     sec.second.Desc + "\"); its settings take their defaults.",
                 lines);
        }
    }

    std::vector<const ParamItem*> items;
    ref.BuildItemVec(items);
    int result = 0;
    for (const ParamItem* r : items) {
        if (!IsNumberType(r->Type) || r->Desc.empty()) continue;
        const ParamItem* u = ro.GetItem(r->Desc);
        if (!u || u->Type != r->Type) continue;   // left to the defaulting getters
        // Only the value of the current set is judged here; the other sets of the item stay
        // unchecked.
        const size_t i = u->GetIndex();
        double v = 0;
        bool unreadable = false;
        if (u->Type == ParamType::Double) {
            if (i >= u->dValues.size()) continue;
            v = u->dValues[i];
            unreadable = !std::isfinite(v) || v == kUnreadDouble;
        } else {
            if (i >= u->nValues.size()) continue;
            v = u->nValues[i];
            // A -1 can also be a real value, so it counts as unreadable only when the item carries
            // the flag as well.
            unreadable = u->Unreadable && u->nValues[i] == -1;
        }

        // A number an integer element cannot hold: one beyond the range is
        // called so, one with a fraction takes the default like a text.
        bool fraction = false;
        if (unreadable && u->Type != ParamType::Double) {
            const auto n = u->UnfitNumbers.find(i);
            if (n != u->UnfitNumbers.end()) {
                fraction = n->second != std::floor(n->second);
                // Without a valid shipped range the limits are those of int32_t, so 3000000000 is
                // reported as outside them. A list of three entries allows 0 to 2.
                double lo = INT32_MIN, hi = INT32_MAX;
                if (u->Type == ParamType::Int && r->Range.IsValid()) {
                    lo = r->Range.min;
                    hi = r->Range.max;
                } else if (u->Type == ParamType::List) {
                    lo = 0;
                    hi = double(u->strValues.size()) - 1;
                }
                // A fraction such as 2.5 skips this error even when it is beyond the limits and
                // goes on to take the default.
                if (!fraction && (n->second < lo || n->second > hi)) {
                    Emit("Error:" + std::to_string(SETTINGS_ERR_RANGE) + "   ",
                         "The setting \"" + r->Desc + "\" is " + Number(n->second) + ", outside its range " +
                             Number(lo) + " to " + Number(hi) + ".",
                         lines);
                    result = SETTINGS_ERR_RANGE;
                    continue;
                }
            }
        }

        if (unreadable) {
            const double def = ShippedDefault(*r, i);
            ParamItem* w = tree.GetItem(r->Desc);
            if (w->Type == ParamType::Double)
                w->SetCurDoubleValue(def);
            else
                w->SetCurIntValue(int(def));
            const std::string what = fraction ? " is " + Number(u->UnfitNumbers.at(i)) + ", not a whole number"
                                              : " is not a number";
            Emit("Warning:   ", "The setting \"" + r->Desc + "\"" + what + "; its default " + Number(def) + " is used.",
                 lines);
            continue;
        }

        double lo = 0, hi = 0;
        if (u->Type == ParamType::Int || u->Type == ParamType::Double) {
            if (!r->Range.IsValid()) continue;
            lo = r->Range.min;
            hi = r->Range.max;
        } else if (u->Type == ParamType::List) {
            lo = 0;
            // The entries counted are those of the checked tree, not of the shipped one. An empty
            // list gives an upper limit of -1, so no index passes.
            hi = double(u->strValues.size()) - 1;
        } else {
            continue;   // check boxes and integer lists: any value is a choice
        }
        if (v >= lo && v <= hi) continue;
        Emit("Error:" + std::to_string(SETTINGS_ERR_RANGE) + "   ",
             "The setting \"" + r->Desc + "\" is " + Number(v) + ", outside its range " +
                 Number(lo) + " to " + Number(hi) + ".",
             lines);
        result = SETTINGS_ERR_RANGE;
    }
    return result;
}

// All or nothing: on an error the caller's tree stays untouched, without even the defaults that
// the check filled in.
int CheckIncomingSettings(ParamTree& tree, std::vector<std::string>* lines)
{
    ParamTree checked = tree;
    std::vector<std::string> found;
    int result = CheckSettings(checked, &found);
    std::vector<std::string> refused;

    // The IDs are read from the original tree, because in the copy an unreadable ID of the current
    // set has already been replaced by its default and would pass.
    const ParamTree& ro = tree;
    for (const char* name : {"Model ID", "Mat ID"}) {
        const ParamItem* u = ro.GetItem(name);
        double lo = 0, hi = 0;
        // This call is made for the limits; the 1 is only a probe, and the ID is skipped unless 1
        // itself lies in the shipped range.
        if (!u || u->Type != ParamType::Int || !InShippedRange(name, 1, &lo, &hi)) continue;
        // The value sets' names, for the line: the list item the IDs belong to.
        const ParamItem* names = u->Parent;
        while (names && names->Type != ParamType::List) names = names->Parent;
        // Every value set is tested, since an ID in a set that is not selected now must hold as
        // well.
        for (size_t i = 0; i < u->nValues.size(); ++i) {
            const auto unfit = u->UnfitNumbers.find(i);
            const bool unreadable = u->Unreadable && u->nValues[i] == -1;
            std::string what;
            // The recorded number is looked at first because the stored integer cannot express it;
            // whatever it is, even a whole number in range, the ID is refused.
            if (unfit != u->UnfitNumbers.end()) {
                const double v = unfit->second;
                if (v != std::floor(v))
                    what = "is " + Number(v) + ", not a whole number";
                else if (v < lo || v > hi)
                    what = "is " + Number(v) + ", outside its range " + Number(lo) + " to " + Number(hi);
                else
                    what = "is " + Number(v) + " written in another form than digits";
            } else if (unreadable) {
                what = "is not a number";
            } else if (u->nValues[i] < lo || u->nValues[i] > hi) {
                what = "is " + Number(u->nValues[i]) + ", outside its range " + Number(lo) + " to " + Number(hi);
            } else {
                continue;
            }
            // The current set's value out of range was named by the check.
            const bool named = i == u->GetIndex() && what.find("outside its range") != std::string::npos;
            // A value already named is not reported twice, but it still sets the error result
            // below.
            if (!named) {
                std::string set;
                if (names && i < names->strValues.size()) set = " of \"" + names->strValues[i] + "\"";
                Emit("Error:" + std::to_string(SETTINGS_ERR_RANGE) + "   ",
                     "The setting \"" + std::string(name) + "\"" + set + " " + what + "; an ID takes no default.",
                     &refused);
                // The check's own line for the current set (its default
                // taken) does not hold at this door.
                if (i == u->GetIndex()) {
                    // Both warning forms begin like this, and so does the range error; the ending
                    // "is used." tells them apart. Cleared lines are skipped when the lines are
                    // handed over, though the console has already shown them.
                    const std::string head = "The setting \"" + std::string(name) + "\" is ";
                    for (std::string& line : found)
                        if (line.compare(0, head.size(), head) == 0 && line.find("is used.") != std::string::npos)
                            line.clear();
                }
            }
            result = SETTINGS_ERR_RANGE;
        }
    }
    if (lines) {
        for (std::string& line : found)
            if (!line.empty()) lines->push_back(std::move(line));
        for (std::string& line : refused) lines->push_back(std::move(line));
    }
    // Warnings alone leave the result at 0, so the tree then receives the copy with its defaults
    // filled in.
    if (result == 0) tree = std::move(checked);
    return result;
}

// Joins with single spaces: "A." and "B." give "A. B.", and no lines give an empty text.
std::string SettingsLinesText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
}

// Answers only for integer items with a valid shipped range; for others it returns false and
// leaves lo and hi unset. Otherwise both limits are filled in even when v is refused, for instance
// 3.5 for not being whole.
bool InShippedRange(const std::string& name, double v, double* lo, double* hi)
{
    const ParamItem* item = ShippedSettings().GetItem(name);
    if (!item || item->Type != ParamType::Int || !item->Range.IsValid()) return false;
    if (lo) *lo = item->Range.min;
    if (hi) *hi = item->Range.max;
    return std::isfinite(v) && v == std::floor(v) && v >= item->Range.min && v <= item->Range.max;
}

// Gives other code the number format of the check's own lines: 2.0 becomes "2".
std::string SettingNumberText(double v)
{
    return Number(v);
}
