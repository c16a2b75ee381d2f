#pragma once

#include "forms/forms.h"

#include <QMainWindow>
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
    // shown) when the module cannot give one.
    bool openModule(const QString &name);
    QStringList listedModules() const;

private:
    void showRows(TRPBaseFmt *format, TRPBaseOpt::Output output);
    // Also a child of the window, which is how its forms find it.
    std::unique_ptr<Session> m_session;
    QString m_folder;
    QListWidget *m_list;
    std::vector<std::unique_ptr<ReportModule>> m_modules;
};
