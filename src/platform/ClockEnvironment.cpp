/*
 * Reads the pause scale from the environment; text that is no number changes nothing.
 */
#include "ClockEnvironment.h"

#include "Clock.h"

#include <QString>
#include <QtGlobal>

void UseClockScaleFromEnvironment()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("VANTRELIX_CLOCK_SCALE").toDouble(&ok);
    if (ok && scale > 0 && scale <= 1)
        Clock::setScale(scale);
}
