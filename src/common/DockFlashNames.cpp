#include "DockFlashNames.h"

QString gFlashVersionNameWiznet;
QString gFlashVersionNameDigi;
int gDockFlashAllAnswer = 1;
