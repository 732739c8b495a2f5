/*
 * Converts a study's rules to event texts and back, and rebuilds the design by applying events one
 * after another to the defaults. RuleItems writes the texts that SetRuleItem parses, so a change
 * to the form of one needs the same change in the other, and stored events must stay readable.
 * RuleEvents compares two sets of rules through these texts, while GroupEvent and DayEvent write
 * the forms ApplyDesignEvent takes apart. Parsing works on temporaries, so a refused value leaves
 * the design as it was.
 */
#include "study/study_rules.h"

#include <cstdio>
#include <sstream>

#include "study/study_days.h"

namespace {

constexpr int kMaxMmHg = 1000;
// Upper bound for the training days and for the day and animal minimums.
constexpr int kMaxCount = 100000;

// Indexed by CStudyRules::judged. These names are also the stored values of "judged" events, so a
// renamed entry would make older events unreadable.
const char* const kJudgedNames[] = {"SBP", "MBP", "DBP"};

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

// 20 gives "2.0" and 5 gives "0.5". The value must not be negative, since both the quotient and
// the remainder would carry the sign.
std::string Tenths(int tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
    return text;
}

// "on" or "off" followed by whole numbers; false for anything else.
bool ParseSwitch(const std::string& value, bool& on, std::vector<std::string>& rest) {
    std::istringstream in(value);
    std::string word;
    // The stream splits at white space, so extra spaces between words do not matter. The words
    // after the switch are only collected; the callers check their number and content.
    if (!(in >> word) || (word != "on" && word != "off")) {
        return false;
    }
    on = word == "on";
    rest.clear();
    while (in >> word) {
        rest.push_back(word);
    }
    return true;
}

// Takes digits only, so a sign, a space or an empty text is refused, while leading zeros pass.
// Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
// out changes only on success.
bool ParseInt(const std::string& text, int lo, int hi, int& out) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

// "2", "2.5": k in tenths, 0.1 to 10.0.
bool ParseTenths(const std::string& text, int& out) {
    const std::size_t dot = text.find('.');
    int whole = 0, tenth = 0;
    // Without a dot, substr takes the whole text. With one, digits are needed on both sides, so
    // ".5" and "2." are refused.
    if (!ParseInt(text.substr(0, dot), 0, 10, whole)) {
        return false;
    }
    if (dot != std::string::npos && !ParseInt(text.substr(dot + 1), 0, 9, tenth)) {
        return false;
    }
    // Exactly one digit may follow the dot. "2.05" has passed so far with a tenth of 5 and would
    // be read as 2.5, but its size is 4 and not 3.
    if (dot != std::string::npos && text.size() != dot + 2) {
        return false;
    }
    const int v = whole * 10 + tenth;
    // Refuses "0.0", which gives 0, and "10.5", which gives 105.
    if (v < 1 || v > 100) {
        return false;
    }
    out = v;
    return true;
}

// For rules without a number: "on" is taken, "on 5" is refused.
bool SetSwitchOnly(bool& flag, const std::string& value) {
    bool on = false;
    std::vector<std::string> rest;
    if (!ParseSwitch(value, on, rest) || !rest.empty()) {
        return false;
    }
    flag = on;
    return true;
}

// The number is required even with "off", as in "off 8", so a rule keeps its setting while
// switched off.
bool SetSwitchCount(bool& flag, int& count, int lo, const std::string& value) {
    bool on = false;
    std::vector<std::string> rest;
    int n = 0;
    if (!ParseSwitch(value, on, rest) || rest.size() != 1 || !ParseInt(rest[0], lo, kMaxCount, n)) {
        return false;
    }
    flag = on;
    count = n;
    return true;
}

} // namespace

// Expects a single bit; a combination of bits matches no case and gives "".
const char* StudyRuleName(EStudyRule rule) {
    switch (rule) {
    case RULE_NO_VALUE:
        return "no-value";
    case RULE_ERROR:
        return "error";
    case RULE_PRELIMINARY:
        return "preliminary";
    case RULE_EXCLUDED:
        return "excluded";
    case RULE_RANGE:
        return "range";
    case RULE_SD:
        return "sd";
    case RULE_DAY_MIN:
        return "day-min";
    case RULE_ANIMAL_MIN:
        return "animal-min";
    case RULE_NOT_KEPT:
        return "not-kept";
    }
    return "";
}

std::string StudyRuleNames(unsigned bits) {
    std::string out;
    // Goes from the lowest bit up, so the order of names is fixed: RULE_RANGE with RULE_SD is 16 +
    // 32 = 48 and gives "range;sd". Bits past the count are ignored.
    for (int i = 0; i < STUDY_RULE_COUNT; ++i) {
        const auto rule = static_cast<EStudyRule>(1u << i);
        if ((bits & rule) != 0) {
            out += (out.empty() ? "" : ";") + std::string(StudyRuleName(rule));
        }
    }
    return out;
}

// The order and number of items do not depend on the settings, and RuleEvents relies on that to
// compare by position. A judged index outside 0 to 2 is written as "SBP".
std::vector<std::pair<std::string, std::string>> RuleItems(const CStudyRules& r) {
    return {
        {"training-days", std::to_string(r.trainingDays)},
        {"judged", kJudgedNames[r.judged >= 0 && r.judged < 3 ? r.judged : 0]},
        {"error", OnOff(r.error)},
        {"preliminary", OnOff(r.preliminary)},
        {"excluded", OnOff(r.excluded)},
        {"range",
         OnOff(r.range) + " " + std::to_string(r.rangeLow) + " " + std::to_string(r.rangeHigh)},
        {"sd", OnOff(r.sd) + " " + Tenths(r.sdTenths)},
        {"day-min", OnOff(r.dayMin) + " " + std::to_string(r.dayMinReadings)},
        {"animal-min", OnOff(r.animalMin) + " " + std::to_string(r.animalMinDays)},
    };
}

bool SetRuleItem(CStudyRules& rules, const std::string& target, const std::string& value) {
    // Changes go to a copy because a value can fail halfway: "on 50 10" has already set both
    // limits when the check of low against high refuses it.
    CStudyRules r = rules;
    bool ok = false;
    if (target == "training-days") {
        ok = ParseInt(value, 0, kMaxCount, r.trainingDays);
    } else if (target == "judged") {
        for (int v = 0; v < 3; ++v) {
            if (value == kJudgedNames[v]) {
                r.judged = v;
                ok = true;
            }
        }
    } else if (target == "error") {
        ok = SetSwitchOnly(r.error, value);
    } else if (target == "preliminary") {
        ok = SetSwitchOnly(r.preliminary, value);
    } else if (target == "excluded") {
        ok = SetSwitchOnly(r.excluded, value);
    } else if (target == "range") {
        std::vector<std::string> rest;
        // Equal limits are allowed. The count of words is checked before rest is indexed.
        ok = ParseSwitch(value, r.range, rest) && rest.size() == 2 &&
             ParseInt(rest[0], 0, kMaxMmHg, r.rangeLow) &&
             ParseInt(rest[1], 0, kMaxMmHg, r.rangeHigh) && r.rangeLow <= r.rangeHigh;
    } else if (target == "sd") {
        std::vector<std::string> rest;
        ok = ParseSwitch(value, r.sd, rest) && rest.size() == 1 && ParseTenths(rest[0], r.sdTenths);
    } else if (target == "day-min") {
        ok = SetSwitchCount(r.dayMin, r.dayMinReadings, 1, value);
    } else if (target == "animal-min") {
        ok = SetSwitchCount(r.animalMin, r.animalMinDays, 1, value);
    }
    if (ok) {
        rules = r;
    }
    return ok;
}

std::vector<std::string> RuleLines(const CStudyRules& r) {
    const std::string judged = kJudgedNames[r.judged >= 0 && r.judged < 3 ? r.judged : 0];
    // For rules without a number, the off line is the same text with ": off" added.
    const auto state = [](bool on, const std::string& text) { return on ? text : text + ": off"; };
    std::vector<std::string> lines;
    lines.push_back("Training: the first " + std::to_string(r.trainingDays) +
                    " days of each animal, and days marked so");
    lines.push_back("Judged value: " + judged);
    lines.push_back(state(r.error, "Error results rejected"));
    lines.push_back(state(r.preliminary, "Preliminary readings of each set rejected"));
    lines.push_back(state(r.excluded, "Manual exclusions rejected"));
    lines.push_back(r.range ? "Range: reject " + judged + " below " + std::to_string(r.rangeLow) +
                                  " or above " + std::to_string(r.rangeHigh) + " mmHg"
                            : "Range: off");
    lines.push_back(r.sd ? "SD: reject a reading more than " + Tenths(r.sdTenths) +
                               " SD from its animal's mean of the day"
                         : "SD: off");
    lines.push_back(r.dayMin ? "Day: reject a day with fewer than " +
                                   std::to_string(r.dayMinReadings) + " valid readings"
                             : "Day minimum: off");
    lines.push_back(r.animalMin ? "Animal: accept an animal with at least " +
                                      std::to_string(r.animalMinDays) + " accepted data days"
                                : "Animal minimum: off");
    return lines;
}

// Each kind checks its target and value before touching the design, so returning false means
// nothing was changed.
bool ApplyDesignEvent(CStudyDesign& design, const CDesignEvent& event) {
    if (event.kind == EVENT_GROUP) {
        if (event.target.empty()) {
            return false;
        }
        // An empty value removes the entry, so an animal taken out of its group looks the same as
        // one that was never in any.
        if (event.value.empty()) {
            design.groups.erase(event.target);
        } else {
            design.groups[event.target] = event.value;
        }
        return true;
    }
    if (event.kind == EVENT_DAY) {
        // The last line break is the cut, so an animal name that itself contains one still
        // separates from the date. A cut at 0 would mean an empty name.
        const std::size_t cut = event.target.rfind('\n');
        if (cut == std::string::npos || cut == 0) {
            return false;
        }
        const std::optional<int> day = ParseStudyDay(event.target.substr(cut + 1));
        EDayMark mark = DAY_DEFAULT;
        if (event.value == "training") {
            mark = DAY_TRAINING;
        } else if (event.value == "data") {
            mark = DAY_DATA;
        } else if (!event.value.empty()) {
            return false;
        }
        if (!day) {
            return false;
        }
        const CAnimalDay key{event.target.substr(0, cut), *day};
        // Going back to the default removes the mark, so dayMarks holds only days set by hand.
        if (mark == DAY_DEFAULT) {
            design.dayMarks.erase(key);
        } else {
            design.dayMarks[key] = mark;
        }
        return true;
    }
    if (event.kind == EVENT_RULE) {
        return SetRuleItem(design.rules, event.target, event.value);
    }
    return false;
}

CStudyDesign FoldDesign(const std::vector<CDesignEvent>& events) {
    CStudyDesign design;
    for (const CDesignEvent& event : events) {
        // Later events override earlier ones on the same target. The result is ignored on purpose:
        // an unreadable event is skipped and the fold goes on.
        ApplyDesignEvent(design, event);
    }
    return design;
}

CStudyDesign FoldDesign(const std::vector<CStudyLogEntry>& log) {
    CStudyDesign design;
    for (const CStudyLogEntry& entry : log) {
        // Entries of other kinds need no filter here, as ApplyDesignEvent returns false for them.
        ApplyDesignEvent(design, {entry.kind, entry.target, entry.value});
    }
    return design;
}

CDesignEvent GroupEvent(const std::string& animal, const std::string& group) {
    // The display name for no group is turned into the empty value that ApplyDesignEvent takes as
    // removal.
    return {EVENT_GROUP, animal, group == STUDY_NO_GROUP ? std::string() : group};
}

CDesignEvent DayEvent(const std::string& animal, int day, EDayMark mark) {
    // DAY_DEFAULT becomes "", which clears the mark when applied.
    const char* value = mark == DAY_TRAINING ? "training" : mark == DAY_DATA ? "data" : "";
    return {EVENT_DAY, animal + "\n" + StudyDayText(day), value};
}

std::vector<CDesignEvent> RuleEvents(const CStudyRules& from, const CStudyRules& to) {
    const auto a = RuleItems(from);
    const auto b = RuleItems(to);
    std::vector<CDesignEvent> events;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // An item is sent whole: raising only rangeHigh from 210 to 220 gives one event, "range"
        // with "on 40 220". Equal rules give no events.
        if (a[i].second != b[i].second) {
            events.push_back({EVENT_RULE, b[i].first, b[i].second});
        }
    }
    return events;
}
