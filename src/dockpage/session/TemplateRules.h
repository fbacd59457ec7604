#pragma once

#include <QString>
#include <optional>

// How one settings-template value acts on one instrument setting. -999 keeps what the instrument
// has, -888 takes the sensor's default, any other value is the value to set. A value that does
// not fit the setting's field is refused and the setting keeps its value, so that a template never
// stores a wrapped number (a STEL time of 300 would otherwise become 44).
constexpr int TemplateKeep = -999;
constexpr int TemplateDefault = -888;

struct TSettingRange {
    int Min;
    int Max;
    bool Contains(int Value) const { return Value >= Min && Value <= Max; }
};

constexpr TSettingRange WordSettingRange{0, 65535};
constexpr TSettingRange ByteSettingRange{0, 255};
constexpr TSettingRange StelTimeRange{5, 30};

enum class TTemplateOutcome {
    Unchanged,    // nothing changes and nothing is logged
    NoDefaultRow, // -888 without a default row: the setting keeps its value
    FromDefault,  // the default was taken
    FromTemplate, // the template's value was taken (also when it equals the current value)
    Refused,      // the offered value does not fit: the setting keeps its value
};

struct TTemplateResult {
    TTemplateOutcome Outcome = TTemplateOutcome::Unchanged;
    int Value = 0;   // the setting afterwards
    int Offered = 0; // the value that was offered (template or default)
};

// A numeric setting. Default is the default column's value, or none when the sensor has no
// default row; it is only looked at for -888.
TTemplateResult ResolveTemplateValue(int TemplateValue, int Current, std::optional<int> Default, TSettingRange Range);

// An on/off option: only 0 and 1 count, from the template and from the default alike. A default
// of another value still counts as taken (the flag keeps its state); another template value changes
// nothing. Value is 0 or 1.
TTemplateResult ResolveTemplateOption(int TemplateValue, bool Current, std::optional<int> Default);

// The log line of a refused value: which setting kept its value and why.
QString TemplateRefusedLine(const QString &Setting, int Offered, TSettingRange Range);
