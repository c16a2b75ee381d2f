/*
 * Fills a ranking grid from a finished report. The constructor lays down the fields and binds the
 * columns; DoMyReport then copies the report's rows into them, adding a running number and each
 * row's share of the total. Subclasses inherit both steps and add a layout of their own.
 */
#include "grid/vedrin4g.h"

#include "core/utils.h"
#include "data/dataset.h"
#include "format/vedrin4r.h"
#include "forms/layout.h"

Tgrdvedrin4::Tgrdvedrin4(QWidget *owner) : TRPBaseGrid(owner)
{
    // The table's persistent fields, in their order.
    adsMainNo = adsMain->addField(QStringLiteral("No"), FieldType::Integer);
    adsMainKEA006 = adsMain->addField(QStringLiteral("KEA006"), FieldType::String, 30);
    adsMainDBA002 = adsMain->addField(QStringLiteral("DBA002"), FieldType::String, 30);
    adsMainKEA025A = adsMain->addField(QStringLiteral("KEA025A"), FieldType::Float);
    adsMainPercent = adsMain->addField(QStringLiteral("Percent"), FieldType::Float);
    adsMainNo->setDisplayLabel(tr("排名"));
    adsMainKEA006->setDisplayLabel(tr("业务员"));
    adsMainDBA002->setDisplayLabel(tr("业务员姓名"));
    adsMainKEA025A->setDisplayLabel(tr("金额"));
    adsMainPercent->setDisplayLabel(tr("比率"));
    // Shares show two places, and go into a workbook as percentages.
    adsMainPercent->setDecimals(2);
    adsMainPercent->setPercent(true);

    applyLayout("Tgrdvedrin4");
    ComponentBinder(this)(gdMainDBBandViewNo, "gdMainDBBandViewNo")(gdMainDBBandViewKEA006, "gdMainDBBandViewKEA006")(
        gdMainDBBandViewDBA002, "gdMainDBBandViewDBA002")(gdMainDBBandViewKEA025A, "gdMainDBBandViewKEA025A")(
        gdMainDBBandViewPercent, "gdMainDBBandViewPercent")
        .finish();
}

bool Tgrdvedrin4::DoMyReport()
{
    if (!TRPBaseGrid::DoMyReport())
        return false;
    auto *fmt = qobject_cast<Tfmtvedrin4 *>(GetMyRPBaseFmt());
    if (!fmt)
        return false;
    // The caption comes from the report's own label and replaces the one set in the constructor,
    // so one class serves rankings by different figures.
    adsMain->fieldByName(QStringLiteral("KEA025A"))->setDisplayLabel(fmt->QRLabel5->Caption());

    TurADODataSet *rows = fmt->urADODataSet1;
    // The total must be known before the first share can be worked out, hence two passes over the
    // rows.
    double total = 0;
    for (rows->first(); !rows->eof(); rows->next())
        total += rows->fieldByName(QStringLiteral("KEA025A"))->asFloat();

    rows->first();
    qint32 counter = 0;
    while (!rows->eof()) {
        ++counter;
        const double value = rows->fieldByName(QStringLiteral("KEA025A"))->asFloat();
        // The values stand in the order in which the constructor added the fields. Amounts of 300
        // and 100 make a total of 400 and shares of 75 and 25.
        WriteToTempTable(0,
                         {counter, rows->fieldByName(QStringLiteral("KEA006"))->asString(),
                          rows->fieldByName(QStringLiteral("DBA002"))->asString(), value,
                          DoDiv(value, total) * 100},
                         0, 0, nullptr);
        rows->next();
    }
    return true;
}
