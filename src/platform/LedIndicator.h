#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An LED indicator: on or off, an on-colour and an off-colour, optional blinking while on, a hint
// (the tool tip) and an optional caption beside the lamp.
class TLedIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TLedIndicator(QWidget *parent = nullptr, const QColor &onColor = Qt::green);
    // A named status light as the frames lay them out: off-colour gray, 200 ms blink, placed.
    static TLedIndicator *Create(QWidget *parent, const char *name, const QColor &onColor, const QRect &geometry,
                                 const QString &caption = QString());

    void SwitchOn() { setOn(true); }
    void SwitchOff() { setOn(false); }
    void setOn(bool on);
    bool isOn() const { return m_on; }

    void setBlink(bool blink);
    bool blinking() const { return m_blink; }
    void setBlinkInterval(int ms) { m_timer.setInterval(ms); }
    int blinkInterval() const { return m_timer.interval(); }

    void setOnColor(const QColor &c)
    {
        m_onColor = c;
        changed();
    }
    QColor onColor() const { return m_onColor; }
    void setOffColor(const QColor &c)
    {
        m_offColor = c;
        changed();
    }
    QColor offColor() const { return m_offColor; }

    void setHint(const QString &hint)
    {
        setToolTip(hint);
        changed();
    }
    QString hint() const { return toolTip(); }

    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }

    // The colour the lamp shows right now (off-colour in the dark phase of a blink).
    QColor shownColor() const;

    QSize sizeHint() const override;

    // Told after any light changed what it shows (on, colour, blinking, hint); the test-only page
    // watch sets it, and unset nothing is told.
    static void (*ChangeObserver)();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTimer();
    void changed();

    bool m_on = false;
    bool m_blink = false;
    bool m_litPhase = true;
    QColor m_onColor;
    QColor m_offColor = Qt::gray;
    QString m_caption;
    QTimer m_timer;
};
