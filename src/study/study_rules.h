#pragma once
// A study's design as the lab sets it in the Study window: the rejection rules with their
// numbers, the training days, each animal's group and the days marked otherwise. Every
// change is an event in the store; the design is what the study's events say, folded in
// order, so two PCs reading one store see the same study.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "study/study_data.h"

// The rules that can reject a reading, as bits of a reading's verdict. A reading lists every
// rule that rejected it; none ever deletes it.
enum EStudyRule : unsigned {
    RULE_NO_VALUE = 1u << 0,    // the judged value is missing (always on)
    RULE_ERROR = 1u << 1,       // the monitor reported an error
    RULE_PRELIMINARY = 1u << 2, // a preliminary reading of its set
    RULE_EXCLUDED = 1u << 3,    // excluded by hand
    RULE_RANGE = 1u << 4,       // the judged value below low or above high
    RULE_SD = 1u << 5,          // more than k SD from its animal's day mean
    RULE_DAY_MIN = 1u << 6,     // its day has fewer valid readings than the minimum
    RULE_ANIMAL_MIN = 1u << 7,  // its animal has fewer accepted days than the minimum
    RULE_NOT_KEPT = 1u << 8,    // the program did not keep it (no history row; always on)
};
constexpr int STUDY_RULE_COUNT = 9;

// The rule's short name as the exports and the report show it ("range", "sd", ...).
const char* StudyRuleName(EStudyRule rule);
// The names of the rules set in bits, separated by ";" ("" when none).
std::string StudyRuleNames(unsigned bits);

// The rules' settings. The defaults are the published preset: range 40 to 210 mmHg, 2 SD,
// at least 8 valid readings a day and 3 accepted days an animal, errors, preliminary
// readings and manual exclusions rejected, no training days.
struct CStudyRules {
    int trainingDays = 0; // the first N days of each animal are training days
    int judged = 0;       // the value range and SD judge: ESessionValue SV_SBP, SV_MBP, SV_DBP
    bool error = true;
    bool preliminary = true;
    bool excluded = true;
    bool range = true;
    int rangeLow = 40; // mmHg; the limits themselves are inside the range
    int rangeHigh = 210;
    bool sd = true;
    int sdTenths = 20; // k in tenths of an SD; exactly k SD off is kept
    bool dayMin = true;
    int dayMinReadings = 8; // a day with exactly this many valid readings is accepted
    bool animalMin = true;
    int animalMinDays = 3;

    bool operator==(const CStudyRules&) const = default;
};

// The rule settings' event targets and value texts: one event per item changed, e.g.
// {"range", "on 40 210"}, {"sd", "off 2.0"}, {"training-days", "2"}, {"judged", "SBP"}.
std::vector<std::pair<std::string, std::string>> RuleItems(const CStudyRules& rules);
// Sets the item target to value; false (rules unchanged) for an unknown target or a value
// that does not parse or is out of bounds.
bool SetRuleItem(CStudyRules& rules, const std::string& target, const std::string& value);
// The rules as the report states them, one line each, e.g. "Range: reject below 40 or above
// 210 mmHg (SBP)"; a switched-off rule says "off".
std::vector<std::string> RuleLines(const CStudyRules& rules);

// A day's mark: the default (training among the animal's first N days, else data), or set
// by hand.
enum EDayMark { DAY_DEFAULT, DAY_TRAINING, DAY_DATA };

// Days are counted from 1970-01-01 in the PC's local calendar (see study_figures.h).
using CAnimalDay = std::pair<std::string, int>;

struct CStudyDesign {
    CStudyRules rules;
    std::map<std::string, std::string> groups; // animal -> group; absent or "" = "(none)"
    std::map<CAnimalDay, EDayMark> dayMarks;
};

// The name shown for an animal without a group.
inline constexpr const char* STUDY_NO_GROUP = "(none)";

// One event of the study as the design reads it (the store keeps user, time and reason too).
struct CDesignEvent {
    std::string kind;   // "group", "day", "rule"
    std::string target; // an animal; animal + "\n" + "YYYY-MM-DD"; a rule item
    std::string value;  // a group name; "training", "data" or ""; a rule item's value
};

// The event kinds the design is made of.
inline constexpr const char* EVENT_GROUP = "group";
inline constexpr const char* EVENT_DAY = "day";
inline constexpr const char* EVENT_RULE = "rule";

// Applies one event; false (design unchanged) for one it cannot read, which is then ignored
// (a newer program's event kind, a damaged value).
bool ApplyDesignEvent(CStudyDesign& design, const CDesignEvent& event);
// The design the events say, from the defaults, in their order.
CStudyDesign FoldDesign(const std::vector<CDesignEvent>& events);
// The design a study's log says (its group, day and rule events; the rest is not design).
CStudyDesign FoldDesign(const std::vector<CStudyLogEntry>& log);

// The events that turn a design's parts into what is asked for.
CDesignEvent GroupEvent(const std::string& animal, const std::string& group);
CDesignEvent DayEvent(const std::string& animal, int day, EDayMark mark);
// The rule items that differ between from and to, as events.
std::vector<CDesignEvent> RuleEvents(const CStudyRules& from, const CStudyRules& to);
