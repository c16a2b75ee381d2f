#pragma once

// The interaction seam realised with real dialogs: message boxes, the lookup
// window over rows, modal windows and the password dialog.

#include "core/reportfw_global.h"
#include "session/interaction.h"

class QAbstractItemModel;
class QTableView;
class QWidget;

// A read-only table of rows over a data set model (or a proxy of one): whole
// rows selected, each column as wide as its field's DisplayWidth in
// characters of the view's font where one is set, again after every reset.
REPORTFW_EXPORT QTableView *newRowsView(QAbstractItemModel *model, QWidget *parent);

// Real dialogs.
class REPORTFW_EXPORT GuiInteraction : public Interaction
{
public:
    int showMessage(QWidget *parent, const QString &code, const QString &text, int style) override;
    QString chooseRow(QWidget *parent, const QString &title, const QString &search, TurADODataSet *rows,
                      const QStringList &resultFields) override;
    int execModal(QDialog *dialog) override;
    QString askPassword(QWidget *parent, const QString &prompt) override;
};
