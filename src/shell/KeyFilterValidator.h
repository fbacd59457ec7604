#pragma once

#include <QChar>
#include <QValidator>
#include <functional>

// Applies an edit's key filter to every character that reaches it, typed or pasted: the filter
// clears (nulls) a key it refuses.
class TKeyFilterValidator : public QValidator {
public:
    TKeyFilterValidator(QObject *owner, std::function<void(QChar &)> filter);

    State validate(QString &input, int &pos) const override;

private:
    std::function<void(QChar &)> m_filter;
};
