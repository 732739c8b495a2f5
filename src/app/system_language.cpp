// The system's language as the language ids that version blocks name translations by.
#include <QLocale>
#include <utility>

#include "app/version_info.h"

namespace {

// Primary language ids; the sub-language is 1 (the language's main country) unless the
// territory table below says otherwise.
constexpr std::pair<QLocale::Language, std::uint16_t> kPrimary[] = {
    {QLocale::Arabic, 0x01},    {QLocale::Bulgarian, 0x02}, {QLocale::Catalan, 0x03},
    {QLocale::Chinese, 0x04},   {QLocale::Czech, 0x05},     {QLocale::Danish, 0x06},
    {QLocale::German, 0x07},    {QLocale::Greek, 0x08},     {QLocale::English, 0x09},
    {QLocale::Spanish, 0x0a},   {QLocale::Finnish, 0x0b},   {QLocale::French, 0x0c},
    {QLocale::Hebrew, 0x0d},    {QLocale::Hungarian, 0x0e}, {QLocale::Icelandic, 0x0f},
    {QLocale::Italian, 0x10},   {QLocale::Japanese, 0x11},  {QLocale::Korean, 0x12},
    {QLocale::Dutch, 0x13},     {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
    {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18}, {QLocale::Russian, 0x19},
    {QLocale::Croatian, 0x1a},  {QLocale::Slovak, 0x1b},    {QLocale::Swedish, 0x1d},
    {QLocale::Thai, 0x1e},      {QLocale::Turkish, 0x1f},   {QLocale::Indonesian, 0x21},
    {QLocale::Ukrainian, 0x22}, {QLocale::Slovenian, 0x24}, {QLocale::Estonian, 0x25},
    {QLocale::Latvian, 0x26},   {QLocale::Lithuanian, 0x27}, {QLocale::Vietnamese, 0x2a},
};

// A row replaces sub-language 1 for one language in one territory. A pair without a row keeps 1,
// so German in Liechtenstein gets the same id as German in Germany.
struct CSubLanguage {
    QLocale::Language language;
    QLocale::Territory territory;
    std::uint16_t sub;
};
constexpr CSubLanguage kSub[] = {
    {QLocale::Chinese, QLocale::Taiwan, 1},         {QLocale::Chinese, QLocale::China, 2},
    {QLocale::Chinese, QLocale::HongKong, 3},       {QLocale::English, QLocale::UnitedKingdom, 2},
    {QLocale::English, QLocale::Australia, 3},      {QLocale::English, QLocale::Canada, 4},
    {QLocale::French, QLocale::Belgium, 2},         {QLocale::French, QLocale::Canada, 3},
    {QLocale::French, QLocale::Switzerland, 4},     {QLocale::German, QLocale::Switzerland, 2},
    {QLocale::German, QLocale::Austria, 3},         {QLocale::Portuguese, QLocale::Portugal, 2},
    {QLocale::Spanish, QLocale::Mexico, 2},         {QLocale::Dutch, QLocale::Belgium, 2},
};

} // namespace

// Looks the language up in kPrimary, then the pair of language and territory in kSub, and packs
// both numbers into one id. German in Austria finds 0x07 and 3, which gives 3 << 10 | 7 = 0x0c07.
// A language missing from kPrimary gives 0.
std::uint16_t SystemDefaultLangId() {
    const QLocale locale = QLocale::system();
    std::uint16_t primary = 0;
    for (const auto& [language, id] : kPrimary) {
        if (language == locale.language()) {
            primary = id;
        }
    }
    // No row of kPrimary has the id 0, so 0 can stand for "not found".
    if (primary == 0) {
        return 0;
    }
    std::uint16_t sub = 1;
    // Both fields must match. The loop runs on after a match, so if a pair were listed twice the
    // later row would win.
    for (const CSubLanguage& row : kSub) {
        if (row.language == locale.language() && row.territory == locale.territory()) {
            sub = row.sub;
        }
    }
    // The primary id takes the low ten bits; the largest one listed, 0x2a, stays clear of the
    // shifted part.
    return static_cast<std::uint16_t>(sub << 10 | primary);
}
