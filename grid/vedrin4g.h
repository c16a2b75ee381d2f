#pragma once

// The grid view of the salesperson sales ranking: rows numbered one after
// the other, with their shares of the total. One class per ranking basis;
// the variants differ only in the value column's caption and the window's
// place.

#include "grid/grid.h"

class Tgrdvedrin4 : public TRPBaseGrid
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tgrdvedrin4(QWidget *owner);

    TField *adsMainNo = nullptr;
    TField *adsMainKEA006 = nullptr;
    TField *adsMainDBA002 = nullptr;
    TField *adsMainKEA025A = nullptr;
    TcxGridDBBandedColumn *gdMainDBBandViewNo = nullptr;
    TcxGridDBBandedColumn *gdMainDBBandViewKEA006 = nullptr;
    TcxGridDBBandedColumn *gdMainDBBandViewDBA002 = nullptr;
    TcxGridDBBandedColumn *gdMainDBBandViewKEA025A = nullptr;
    TcxGridDBBandedColumn *gdMainDBBandViewPercent = nullptr;
    TField *adsMainPercent = nullptr;

    bool DoMyReport() override;
};
