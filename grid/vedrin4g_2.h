#pragma once

// The grid view of the ranking by sales quantity.

#include "grid/vedrin4g.h"

class Tgrdvedrin4_2 : public Tgrdvedrin4
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tgrdvedrin4_2(QWidget *owner);
};
