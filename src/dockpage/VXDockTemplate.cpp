// Settings templates applied to a docked instrument.

#include "VXDock.h"

// Filled by its own work; until then no template is found and the outputs stay as they are.
bool TfraDockInfo::ApplyTemplate(std::uint32_t, QString &, int &, bool &, TTemplateEventOptions &, bool &, bool &,
                                 bool &)
{
    return false;
}
