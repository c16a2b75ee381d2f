// Time from StartPlug to the condition form shown: construction with its
// layouts, start (saved conditions, FormInit, BeforeStart) and the first paint.
// Prints figures; run it on an otherwise quiet machine and compare within a run.

#include "support/recordinginteraction.h"
#include "figure.h"
#include "peakmemory.h"

#include "core/shortstring.h"
#include "forms/baseopt.h"
#include "session/session.h"
#include "forms/plugentry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

// Resolves the start function of a module and calls it round after round, each time building a
// form, starting it and painting it. One timer runs through a round and is read twice, so the
// second figure includes the first. Round 0 is kept apart as the cost of a first opening, the
// first five rounds stay out of the medians, and the rest are summarised at the end.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that is no number becomes 0 and is raised to 1, so the vectors are never empty when
    // report() dereferences their minimum and maximum.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QLibrary lib(QStringLiteral(RP_VEDRIN4_MODULE));
    // resolve() loads the library if need be and gives null when either the loading or the lookup
    // fails.
    auto start = reinterpret_cast<StartPlugFunction *>(lib.resolve(StartPlugName));
    if (!start) {
        QTextStream(stderr) << lib.errorString() << '\n';
        return 1;
    }
    QTemporaryDir dir;
    QWidget owner;
    auto *session = new Session(&owner);
    session->setInteraction(std::make_unique<RecordingInteraction>());
    HostSettings settings;
    // A fresh temporary directory keeps the user's own saved conditions out of the times; all
    // rounds share it.
    settings.conditionDir = dir.path();
    session->setSettings(settings);

    std::vector<double> construct, total;
    double firstBuilt = 0, firstShown = 0;
    // The default of 200 makes 205 turns, of which 200 are kept.
    for (int i = 0; i < rounds + 5; ++i) {
        QElapsedTimer t;
        t.start();
        // The form is deleted as the round ends, after both readings, so its destruction is not
        // timed.
        std::unique_ptr<QWidget> form(start(&owner, ShortString::fromLatin1("VEDRIN4")));
        const double built = t.nsecsElapsed() / 1e6;
        qobject_cast<TRPBaseOpt *>(form.get())->Start();
        form->show();
        // repaint() paints at once; update() would wait for an event loop, which main never
        // enters.
        form->repaint();
        const double shown = t.nsecsElapsed() / 1e6;
        if (i == 0) { // what a process that opens one form pays
            firstBuilt = built;
            firstShown = shown;
        }
        if (i >= 5) { // the first rounds warm caches and fonts
            construct.push_back(built);
            total.push_back(shown);
        }
    }
    auto report = [](const char *what, const std::vector<double> &v) {
        const double median = medianOf(v);
        const auto [min, max] = std::minmax_element(v.begin(), v.end());
        QTextStream(stdout) << what << ": median " << median << " ms, min " << *min << " ms, max " << *max << " ms\n";
        return median;
    };
    QTextStream(stdout) << "StartPlug to form shown, " << rounds << " rounds (platform " << QGuiApplication::platformName()
                        << ")\n";
    const double built = report("StartPlug (construction, layouts applied)", construct);
    const double shown = report("StartPlug + Start + shown and painted", total);
    printFigure("condition form: StartPlug, constructed with its layouts", built, "ms");
    printFigure("condition form: StartPlug to shown and painted", shown, "ms");
    printFigure("condition form, first in the process: StartPlug, constructed", firstBuilt, "ms");
    printFigure("condition form, first in the process: StartPlug to shown and painted", firstShown, "ms");
    printFigure("peak memory, StartPlug rounds", peakMiB(), "MiB");
    return 0;
}
