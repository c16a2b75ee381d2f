#pragma once

// The preview window of a prepared report: pages at a zoom (fit width by
// default, whole page, percentages), first/previous/next/last and go to page,
// find text, print with a page range and copies, export to PDF.

#include "core/reportfw_global.h"

#include "report/output.h"
#include "report/report.h"

#include <QDialog>

class QAction;
class QComboBox;
class QProgressDialog;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class PreviewPage;

class REPORTFW_EXPORT TQRPreview : public QDialog
{
    Q_OBJECT
public:
    // The report must have been prepared; its pages are shown as they are.
    TQRPreview(TQuickRep *report, QWidget *parent = nullptr);
    ~TQRPreview() override;

    int currentPage() const { return m_page; }
    int pageCount() const { return m_report->document().pageCount(); }
    void showPage(int page);
    void firstPage() { showPage(1); }
    void priorPage() { showPage(m_page - 1); }
    void nextPage() { showPage(m_page + 1); }
    void lastPage() { showPage(pageCount()); }

    enum ZoomMode { FitWidth, WholePage, Percent };
    void setZoom(ZoomMode mode, int percent = 100);
    ZoomMode zoomMode() const { return m_zoomMode; }
    // The scale from design pixels to the screen now.
    qreal scale() const;

    // The next page item (from the one found last) whose text holds what,
    // ignoring case; false when there is none: the page stays, the mark of
    // the last find goes and the status line says it was not found.
    bool findNext(const QString &what);
    int foundItem() const { return m_found; }

    // A note over the pages for the user (why there are no rows, say);
    // empty: none.
    void setNote(const QString &note);
    QString note() const;

    // Whether the window's print and export commands are offered; both are
    // until the host, which knows the user's rights, says otherwise.
    void allowCommands(bool print, bool exportPdf);

    // The print dialog (page range, copies) through the session's
    // interaction, then the pages.
    bool printReport();
    // A file name from a dialog, then the PDF.
    bool exportPdf();
    bool exportPdf(const QString &file, QString *error);

    // The same from anywhere (the condition form's toolbar): a print dialog
    // or a file dialog through the session's interaction, then the pages of
    // the prepared report. parent finds the session.
    static bool printWithDialog(TQuickRep *report, QWidget *parent, int currentPage = 1);
    static bool exportWithDialog(TQuickRep *report, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateView();
    static int exec(QWidget *parent, QDialog *dialog);
    TQuickRep *m_report;
    int m_page = 1;
    int m_found = -1;
    QString m_findNote; // what the last find said, until the next or another page
    ZoomMode m_zoomMode = FitWidth;
    int m_percent = 100;
    bool m_updating = false;
    QScrollArea *m_scroll;
    PreviewPage *m_view;
    QSpinBox *m_pageBox;
    QLabel *m_status;
    QLabel *m_note;
    QComboBox *m_zoomBox;
    QLineEdit *m_findText;
    QAction *m_printAction = nullptr;
    QAction *m_exportAction = nullptr;
};

// A cancellable progress window for making pages, printing and exporting;
// it appears only when the work lasts longer than half a second.
class REPORTFW_EXPORT ReportProgress
{
public:
    explicit ReportProgress(QWidget *parent);
    ~ReportProgress();
    TQuickRep::Progress making();
    ReportOutput::PageProgress writing();
    bool cancelled() const;

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};
