#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

// An LED indicator control: a round light with an on-colour that is lit or dark, may blink, and
// shows its hint as a tool tip. A dark light keeps its on-colour for the next time it is lit.
class LedIndicator : public QWidget {
    Q_OBJECT

public:
    explicit LedIndicator(QWidget *parent = nullptr);

    QString hint() const { return toolTip(); }
    void setHint(const QString &hint) { setToolTip(hint); }

    QColor onColor() const { return m_onColor; }
    void setOnColor(const QColor &color);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);

    bool isBlinking() const { return m_blinking; }
    void setBlinking(bool blinking);

    // The colour drawn right now (the on-colour while lit and in the bright half of a blink).
    QColor shownColor() const;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_onColor = Qt::green;
    bool m_lit = false;
    bool m_blinking = false;
    bool m_blinkPhase = true;
    QTimer m_blinkTimer;
};
