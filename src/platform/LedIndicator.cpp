/*
 * Draws a small round lamp whose colour follows three flags: on, blinking and the current blink
 * phase. The setters for on and blink go through updateTimer, which starts or stops the timer;
 * each timeout flips the phase and repaints. Painting takes its colour from shownColor, so a test
 * and the screen get the same answer.
 */
#include "LedIndicator.h"

#include <QPainter>

void (*TLedIndicator::ChangeObserver)() = nullptr;

TLedIndicator::TLedIndicator(QWidget *parent, const QColor &onColor) : QWidget(parent), m_onColor(onColor)
{
    m_timer.setInterval(200);
    // A blink tick only repaints; it does not go through changed(), so the observer is not told of
    // each phase.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_litPhase = !m_litPhase;
        update();
    });
}

TLedIndicator *TLedIndicator::Create(QWidget *parent, const char *name, const QColor &onColor, const QRect &geometry,
                                     const QString &caption)
{
    auto *led = new TLedIndicator(parent, onColor);
    led->setObjectName(QLatin1String(name));
    led->setOffColor(Qt::gray);
    led->setBlinkInterval(200);
    led->setCaption(caption);
    led->setGeometry(geometry);
    return led;
}

void TLedIndicator::setOn(bool on)
{
    m_on = on;
    updateTimer();
}

void TLedIndicator::setBlink(bool blink)
{
    m_blink = blink;
    updateTimer();
}

void TLedIndicator::updateTimer()
{
    // Starting from the lit phase shows a lamp at once when it is switched on, and leaves no dark
    // phase behind when blinking stops.
    m_litPhase = true;
    if (m_on && m_blink)
        m_timer.start();
    else
        m_timer.stop();
    changed();
}

void TLedIndicator::changed()
{
    update();
    if (ChangeObserver)
        ChangeObserver();
}

void TLedIndicator::setCaption(const QString &caption)
{
    m_caption = caption;
    updateGeometry();
    update();
}

QColor TLedIndicator::shownColor() const { return (m_on && m_litPhase) ? m_onColor : m_offColor; }

QSize TLedIndicator::sizeHint() const
{
    const int lamp = 16;
    if (m_caption.isEmpty())
        return {lamp + 2, lamp + 2};
    return {lamp + 6 + fontMetrics().horizontalAdvance(m_caption), std::max(lamp + 2, fontMetrics().height())};
}

void TLedIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The lamp is at most 14 pixels wide and centred vertically: height 18 gives d = 14 and top 2,
    // height 10 gives d = 8 and top 1.
    const int d = std::min(height(), 16) - 2;
    const QRect lamp(1, (height() - d) / 2, d, d);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(shownColor());
    p.drawEllipse(lamp);
    if (!m_caption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(lamp.right() + 5, 0, width() - lamp.right() - 5, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_caption);
    }
}
