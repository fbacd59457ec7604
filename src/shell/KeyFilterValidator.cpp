/*
 * Runs a filter over the whole edit text, drops the characters it nulls and moves the cursor to
 * match; the answer is always Acceptable, since removal does the refusing.
 */
#include "KeyFilterValidator.h"

TKeyFilterValidator::TKeyFilterValidator(QObject *owner, std::function<void(QChar &)> filter)
    : QValidator(owner), m_filter(std::move(filter))
{
}

QValidator::State TKeyFilterValidator::validate(QString &input, int &pos) const
{
    QString kept;
    int newPos = pos;
    for (int i = 0; i < input.size(); ++i) {
        QChar key = input.at(i);
        m_filter(key);
        // With the cursor at 3 in a!b and ! refused, the text becomes ab and the cursor 2.
        if (key.isNull()) {
            if (i < pos)
                --newPos;
            continue;
        }
        kept.append(key);
    }
    input = kept;
    pos = newPos;
    return Acceptable;
}
