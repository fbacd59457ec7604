#include "LedIndicator.h"

#include <QPainter>

LedIndicator::LedIndicator(QWidget *parent) : QWidget(parent)
{
    m_blinkTimer.setInterval(500);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkPhase = !m_blinkPhase;
        update();
    });
}

void LedIndicator::setOnColor(const QColor &color)
{
    m_onColor = color;
    update();
}

void LedIndicator::setLit(bool lit)
{
    m_lit = lit;
    update();
}

void LedIndicator::setBlinking(bool blinking)
{
    m_blinking = blinking;
    m_blinkPhase = true;
    if (blinking)
        m_blinkTimer.start();
    else
        m_blinkTimer.stop();
    update();
}

QColor LedIndicator::shownColor() const
{
    const bool bright = m_lit && (!m_blinking || m_blinkPhase);
    return bright ? m_onColor : m_onColor.darker(300);
}

void LedIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 2;
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(shownColor());
    p.drawEllipse((width() - side) / 2, (height() - side) / 2, side, side);
}
