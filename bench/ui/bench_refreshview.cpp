// Time of RefreshView on a folder of 10,000 jobs, with the window shown:
// the call itself, and the call with the repaint that follows it.
//   QT_QPA_PLATFORM=offscreen bench_refreshview [jobs=10000] [rounds=100]
#include "callengine.h"
#include "context.h"
#include "jobeditors.h"
#include "jobspace.h"
#include "scheduler.h"
#include "simline.h"
#include "simspeech.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <vector>

// Defined outside the unnamed namespace, so the symbol has external linkage and code in other
// units can link to it. The empty body opens nothing that could hold up a timed run.
void ShowVersionDialog(QWidget *) {}

namespace {
// Answers an edit request at once by calling `done(false)`, so no dialog opens and waits for input
// during the run.
class NoEditors : public JobEditors
{
public:
    void EditJobProperties(QWidget *, TJobItem *, bool, std::function<void(bool)> done) override { done(false); }
    void EditSettings(QWidget *, TJobProp &, std::function<void(bool)> done) override { done(false); }
};

template<typename F>
void measure(const char *what, int rounds, F run)
{
    // One entry per round, sorted before the report picks by index. With 100 rounds the median is
    // ms[50] and the 95% figure ms[95], the 96th smallest time. At least one round is needed for
    // those entries to exist.
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-46s median %7.3f ms, 95%% %7.3f ms, max %7.3f ms\n", what, ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], ms.back());
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*.info=false"));
    const QStringList args = app.arguments();
    const int jobs = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 100;

    Context ctx;
    SimLine line;
    SimSpeech speech;
    CallEngine engine(ctx, line, speech);
    Scheduler scheduler(ctx, engine);
    NoEditors editors;
    {
        // Lives only for this block, so the freeze is over before the window is built and anything
        // is timed.
        ClockFreeze frozen;
        for (int i = 0; i < jobs; ++i) {
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->NumberList = {QStringLiteral("sim:answer=1"), QStringLiteral("03-1234-5678")};
            // Spreads the jobs evenly over three status values: with 10,000 jobs, 3,334 get value
            // 0 and 3,333 each get 1 and 2.
            job->Status = TJobStatus(i % 3);
            job->Log = {QStringLiteral("2026/05/01 9:30:00 送信キューに追加しました")};
        }
    }
    TFormJobSpace window(ctx, engine, scheduler, editors);
    window.show();
    // Handles the events from showing the window now; otherwise the first timed round would pay
    // for them.
    QApplication::processEvents();

    std::printf("%d jobs in 送信トレイ, window %dx%d\n", jobs, window.width(), window.height());
    measure("RefreshView", rounds, [&] { window.RefreshView(); });
    measure("RefreshView and the repaint that follows", rounds, [&] {
        window.RefreshView();
        window.repaint();
        QApplication::processEvents();
    });
    return 0;
}
