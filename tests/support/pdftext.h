#pragma once

// Words of a PDF with their boxes in millimetres from the page's top-left,
// as poppler's pdftotext extracts them; pixels of a page as pdftoppm renders
// it.

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>

struct PdfWord
{
    QString text;
    QRectF mm;
};

struct PdfPage
{
    QSizeF mm;
    QList<PdfWord> words;
    QStringList texts() const;
    // The words equal to text, in reading order.
    QList<PdfWord> find(const QString &text) const;
};

// The document information as poppler's pdfinfo reads it ("Title",
// "Author", "Subject", ...); empty with error set when pdfinfo fails.
QMap<QString, QString> pdfInfo(const QString &file, QString *error);
// All pages; empty with error set when pdftotext fails.
QList<PdfPage> pdfPages(const QString &file, QString *error);
// Page (1-based) at dpi; a null image on failure.
QImage pdfRender(const QString &file, int page, int dpi);
// The most frequent colour of the non-white pixels inside a box in mm.
QColor inkColor(const QImage &page, const QRectF &mm, int dpi);
