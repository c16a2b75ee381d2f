#pragma once

#include "forms/basefmt.h"
#include "forms/baseopt.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class QListWidget;
class ReportModule;
class Session;

// The stand-in host's main window: lists the report modules of its module
// folder and opens one as the owner of its condition form.
class HostWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Lists the modules of folder; the window owns the session its forms work in.
    HostWindow(std::unique_ptr<Session> session, const QString &folder, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Loads the module and shows its condition form; false (with the reason
    // shown) when the module cannot give one. A module whose form is open
    // already has that form brought to the front.
    bool openModule(const QString &name);
    // The module names listed, in order.
    QStringList listedModules() const;
    // The list's texts: each name with its report's caption.
    QStringList listedTexts() const;

private:
    void showRows(TRPBaseFmt *format, TRPBaseOpt::Output output);
    // Also a child of the window, which is how its forms find it.
    std::unique_ptr<Session> m_session;
    QString m_folder;
    QListWidget *m_list;
    std::vector<std::unique_ptr<ReportModule>> m_modules;
    QHash<QString, QPointer<QWidget>> m_forms; // open forms by module name
};
