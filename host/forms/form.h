#pragma once

// Every window of the framework (TForm) and the class references through
// which modules name their forms (FormClass). Each form's constructor applies
// its class's layout (see layout.h) after its base's, so a form is complete
// when its constructor returns; a faulty layout throws LayoutError out of the
// constructor and nothing of the form remains.

#include "core/reportfw_global.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class Session;

// A class reference with its virtual owner-taking constructor.
struct FormClass
{
    const QMetaObject *meta = nullptr;
    QWidget *(*construct)(QWidget *owner) = nullptr;

    template<class T>
    static FormClass of()
    {
        return {&T::staticMetaObject, [](QWidget *owner) -> QWidget * { return new T(owner); }};
    }
    bool isNull() const { return !meta; }
    QString name() const { return meta ? QString::fromLatin1(meta->className()) : QString(); }
    QWidget *create(QWidget *owner) const { return construct ? construct(owner) : nullptr; }
    bool operator==(const FormClass &o) const { return meta == o.meta; }
};

// Every window of the framework: its design geometry and caption as the
// layouts set them, the session it works in and the catalogue messages.
class REPORTFW_EXPORT TForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE setTextHeight)
public:
    Q_INVOKABLE explicit TForm(QWidget *owner);
    ~TForm() override;

    int Left() const { return m_designPos.x(); }
    void setLeft(int v);
    int Top() const { return m_designPos.y(); }
    void setTop(int v);
    int Width() const { return width(); }
    void setWidth(int v) { resize(v, height()); }
    int Height() const { return height(); }
    void setHeight(int v) { resize(width(), v); }
    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &v) { setWindowTitle(v); }
    int PixelsPerInch() const { return m_ppi; }
    void setPixelsPerInch(int v) { m_ppi = v; }
    int TextHeight() const { return m_textHeight; }
    void setTextHeight(int v) { m_textHeight = v; }

    // The session this form works in (its owner's, or a private offline one).
    Session *session() const;

    // Shows the catalogue message of code; answers the button pressed.
    int QAVMsgDlg(const QString &code, const QStringList &args, int style, const QString &last);

protected:
    // Applies the layout resource of className; throws LayoutError.
    void applyLayout(const char *className);
    void hideEvent(QHideEvent *event) override;

private:
    QPoint m_designPos;
    int m_ppi = 96;
    int m_textHeight = 12;
    mutable QPointer<Session> m_privateSession;
};
