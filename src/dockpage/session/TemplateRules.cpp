/*
 * Decides what one template value does to one instrument setting, without touching the instrument.
 * Both resolvers start from the current value and replace it only once an offered value is
 * accepted, so an early return leaves the setting as it was, with Outcome telling why.
 */
#include "TemplateRules.h"

TTemplateResult ResolveTemplateValue(int TemplateValue, int Current, std::optional<int> Default, TSettingRange Range)
{
    TTemplateResult result;
    result.Value = Current;
    result.Offered = TemplateValue;
    if (TemplateValue == TemplateKeep)
        return result;
    if (TemplateValue == TemplateDefault) {
        if (!Default) {
            result.Outcome = TTemplateOutcome::NoDefaultRow;
            return result;
        }
        result.Offered = *Default;
        result.Outcome = TTemplateOutcome::FromDefault;
    } else {
        result.Outcome = TTemplateOutcome::FromTemplate;
    }
    // Defaults pass the same check as template values: a default of 3 against StelTimeRange (5 to
    // 30) ends as Refused, with Offered 3 for the log line and Value still the current one.
    if (!Range.Contains(result.Offered)) {
        result.Outcome = TTemplateOutcome::Refused;
        return result;
    }
    result.Value = result.Offered;
    return result;
}

TTemplateResult ResolveTemplateOption(int TemplateValue, bool Current, std::optional<int> Default)
{
    TTemplateResult result;
    result.Value = Current ? 1 : 0;
    result.Offered = TemplateValue;
    if (TemplateValue == TemplateDefault) {
        if (!Default) {
            result.Outcome = TTemplateOutcome::NoDefaultRow;
            return result;
        }
        result.Outcome = TTemplateOutcome::FromDefault;
        result.Offered = *Default;
        if (*Default == 0 || *Default == 1)
            result.Value = *Default;
        return result;
    }
    // -999 needs no test of its own here: it is neither 0 nor 1, so the result stays Unchanged
    // with the current state.
    if (TemplateValue == 0 || TemplateValue == 1) {
        result.Outcome = TTemplateOutcome::FromTemplate;
        result.Value = TemplateValue;
    }
    return result;
}

QString TemplateRefusedLine(const QString &Setting, int Offered, TSettingRange Range)
{
    return QStringLiteral("%1 NOT changed: %2 is outside %3 to %4")
        .arg(Setting)
        .arg(Offered)
        .arg(Range.Min)
        .arg(Range.Max);
}
