/*
 * Checks how study rules and design choices turn into text and back, working on values in memory
 * with no store. RuleItems and SetRuleItem are tested as a pair, then FoldDesign and
 * ApplyDesignEvent replay events in order, the later one winning, and RuleEvents yields the events
 * that lead from one set of rules to another. Text that cannot be read must leave the rules or the
 * design as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "study/study_days.h"
#include "study/study_rules.h"

namespace {

TEST(StudyRules, DefaultsAreThePublishedPreset) {
    const CStudyRules r;
    EXPECT_TRUE(r.range && r.sd && r.dayMin && r.animalMin && r.error && r.preliminary &&
                r.excluded);
    EXPECT_EQ(r.rangeLow, 40);
    EXPECT_EQ(r.rangeHigh, 210);
    // Held as a whole number of tenths: 20 is 2.0, just as "off 3.0" folds to 30 further down.
    EXPECT_EQ(r.sdTenths, 20);
    EXPECT_EQ(r.dayMinReadings, 8);
    EXPECT_EQ(r.animalMinDays, 3);
    EXPECT_EQ(r.trainingDays, 0);
    const std::vector<std::string> lines = RuleLines(r);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Range: reject SBP below 40 or above 210 mmHg"),
              lines.end());
}

TEST(StudyRules, ItemsReadBackAndBadValuesChangeNothing) {
    CStudyRules changed;
    changed.trainingDays = 2;
    changed.judged = 1;
    changed.range = false;
    changed.rangeLow = 50;
    changed.rangeHigh = 190;
    changed.sdTenths = 25;
    changed.dayMinReadings = 10;
    changed.animalMin = false;
    changed.preliminary = false;
    CStudyRules back;
    // Starts from defaults, so a changed field that RuleItems left out would keep its default in
    // back and fail the comparison.
    for (const auto& [target, value] : RuleItems(changed)) {
        EXPECT_TRUE(SetRuleItem(back, target, value)) << target << " " << value;
    }
    EXPECT_EQ(back, changed);

    // Among these are limits in the wrong order, a missing limit, a second decimal, a missing on
    // or off, and a number given to a rule that takes none.
    const std::pair<const char*, const char*> bad[] = {
        {"range", "on 210 40"}, {"range", "on 40"},      {"range", "yes 40 210"},
        {"range", "on -1 210"}, {"sd", "on 0"},          {"sd", "on 2.55"},
        {"sd", "on 11"},        {"sd", "on x"},          {"day-min", "on 0"},
        {"day-min", "on"},      {"animal-min", "3"},     {"error", "on 3"},
        {"judged", "rate"},     {"training-days", "-1"}, {"training-days", "two"},
        {"colour", "on"},
    };
    for (const auto& [target, value] : bad) {
        CStudyRules r;
        EXPECT_FALSE(SetRuleItem(r, target, value)) << target << " " << value;
        // Compares the whole object, so a half-applied value shows: "on 210 40" must not leave 210
        // as the low limit.
        EXPECT_EQ(r, CStudyRules{}) << target << " " << value;
    }
}

TEST(StudyRules, TheDesignIsWhatTheEventsSayInOrder) {
    const int day = *ParseStudyDay("2026-12-03");
    std::vector<CDesignEvent> events = {
        GroupEvent("1", "control"),
        GroupEvent("2", "treated 10 mg/kg"),
        GroupEvent("3", "control"),
        GroupEvent("3", STUDY_NO_GROUP), // back to no group
        DayEvent("1", day, DAY_TRAINING),
        DayEvent("2", day, DAY_DATA),
        DayEvent("2", day, DAY_DEFAULT),
        {"rule", "sd", "on 2.5"},
        {"rule", "sd", "off 3.0"},
        {"rule", "range", "on 300 10"}, // unreadable: ignored
        {"tag", "1", "x"},              // a kind this program does not know: ignored
        {"day", "1\nnot a day", "data"},
        {"day", "1\n2026-12-04", "holiday"},
    };
    // Animal 3 drops out through its second event and animal 2's mark through DAY_DEFAULT, so both
    // maps hold only what still applies.
    const CStudyDesign d = FoldDesign(events);
    EXPECT_EQ(d.groups,
              (std::map<std::string, std::string>{{"1", "control"}, {"2", "treated 10 mg/kg"}}));
    EXPECT_EQ(d.dayMarks, (std::map<CAnimalDay, EDayMark>{{{"1", day}, DAY_TRAINING}}));
    EXPECT_FALSE(d.rules.sd);
    // The last event switches the rule off yet its number is kept, so 3.0 replaces 2.5.
    EXPECT_EQ(d.rules.sdTenths, 30);
    EXPECT_TRUE(d.rules.range);
    EXPECT_EQ(d.rules.rangeLow, 40);

    // An animal number may hold a line break of its own: the day is after the last one.
    CStudyDesign odd;
    EXPECT_TRUE(ApplyDesignEvent(odd, DayEvent("a\nb", day, DAY_DATA)));
    // Cutting at the first line break would leave "b" in front of the date and make it unreadable.
    EXPECT_EQ(odd.dayMarks.count({"a\nb", day}), 1u);
}

TEST(StudyRules, RuleEventsNameOnlyWhatChanged) {
    CStudyRules from, to;
    to.rangeHigh = 200;
    to.dayMin = false;
    const std::vector<CDesignEvent> events = RuleEvents(from, to);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, "range");
    // The value carries both limits although only the upper one changed, so an event can be
    // applied without knowing the one before it.
    EXPECT_EQ(events[0].value, "on 40 200");
    EXPECT_EQ(events[1].target, "day-min");
    EXPECT_EQ(events[1].value, "off 8");
    CStudyDesign d;
    for (const auto& e : events) {
        EXPECT_TRUE(ApplyDesignEvent(d, e));
    }
    // Replaying the two events over the defaults, which from also holds, must arrive at exactly
    // the target rules.
    EXPECT_EQ(d.rules, to);
    EXPECT_TRUE(RuleEvents(to, to).empty());
    EXPECT_EQ(StudyRuleNames(RULE_RANGE | RULE_SD | RULE_ANIMAL_MIN), "range;sd;animal-min");
    EXPECT_EQ(StudyRuleNames(0), "");
}

} // namespace
