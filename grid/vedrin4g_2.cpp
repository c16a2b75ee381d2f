/*
 * Builds the shared ranking grid, then applies its own layout second.
 */
#include "grid/vedrin4g_2.h"

Tgrdvedrin4_2::Tgrdvedrin4_2(QWidget *owner) : Tgrdvedrin4(owner)
{
    applyLayout("Tgrdvedrin4_2");
}
