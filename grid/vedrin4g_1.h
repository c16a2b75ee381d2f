#pragma once

// The grid view of the ranking by sales profit.

#include "grid/vedrin4g.h"

class Tgrdvedrin4_1 : public Tgrdvedrin4
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tgrdvedrin4_1(QWidget *owner);
};
