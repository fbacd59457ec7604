#pragma once

#include <QString>
#include <optional>
#include <vector>

// Takes the next scripted answer of a test's dialog script (which must not be empty). The answer is
// taken apart and put together again: GCC's optimiser warns of a copied optional<QString>.
inline std::optional<QString> TakeScriptedAnswer(std::vector<std::optional<QString>> &script)
{
    const bool given = script.front().has_value();
    const QString text = script.front().value_or(QString());
    script.erase(script.begin());
    return given ? std::optional<QString>(text) : std::nullopt;
}
