/*
 * Builds the shared ranking grid, then applies its own layout second.
 */
#include "grid/vedrin4g_1.h"

Tgrdvedrin4_1::Tgrdvedrin4_1(QWidget *owner) : Tgrdvedrin4(owner)
{
    applyLayout("Tgrdvedrin4_1");
}
