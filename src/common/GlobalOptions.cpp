/*
 * Returns the live options, or a default-constructed set while GlobalVars is null.
 */
#include "GlobalOptions.h"

const TGlobalOptions &CurrentOptions()
{
    static const TGlobalOptions initial;
    return GlobalVars ? GlobalVars->Options : initial;
}
