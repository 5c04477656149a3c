#pragma once
// The job manager window as the settings see it, without a window: the values
// a window would hand the store, and a record of what the store gave it. The
// settings tests and the settings-file fuzz entry share it.

#include "formstorage.h"

#include <QList>
#include <QStringList>

#include <optional>

class FakeJobSpace : public JobSpaceBinding
{
public:
    enum class Start {
        /** The designed layout: the job list's eight captions and widths, a placed window. */
        Designed,
        /**
         * Eight blank columns and a default placement, and a placement that
         * reports the state the window is in as its show command, as a real
         * window's does.
         */
        Blank,
    };

    explicit FakeJobSpace(Start start = Start::Designed)
    {
        if (start == Start::Blank) {
            current = WindowPlacement();
            columns = QList<ListColumn>(8);
            reportsShowState = true;
            return;
        }
        const QStringList captions{"コメント", "電話番号", "開始時刻", "次回電話時刻", "終了時刻", "状態", "回数", "結果"};
        const int widths[] = {130, 150, 130, 130, 50, 50, 50, 50};
        for (int i = 0; i < captions.size(); ++i) {
            ListColumn c;
            c.caption = captions[i];
            c.width = widths[i];
            columns << c;
        }
    }

    WindowPlacement placement() const override
    {
        if (!reportsShowState)
            return current;
        WindowPlacement p = current;
        const WindowShowState state = shownAs.value_or(WindowShowState::Normal);
        p.showCmd = state == WindowShowState::Minimized ? 2 : state == WindowShowState::Maximized ? 3 : 1;
        return p;
    }
    ScreenMetrics screen() const override { return screenNow; }
    void applyPlacement(const WindowPlacement &p) override
    {
        current = p;
        ++placementsApplied;
    }
    void applyShowState(WindowShowState state) override { shownAs = state; }

    bool actionShowStatusBarChecked() const override { return statusChecked; }
    void setActionShowStatusBarChecked(bool v) override { statusChecked = v; }
    bool actionShowToolBarChecked() const override { return toolChecked; }
    void setActionShowToolBarChecked(bool v) override { toolChecked = v; }
    int panelLeftWidth() const override { return leftWidth; }
    void setPanelLeftWidth(int v) override { leftWidth = v; }
    int panelHeaderHeight() const override { return headerHeight; }
    void setPanelHeaderHeight(int v) override { headerHeight = v; }
    bool statusBarVisible() const override { return statusVisible; }
    void setStatusBarVisible(bool v) override { statusVisible = v; }
    bool toolBarAreaVisible() const override { return toolVisible; }
    void setToolBarAreaVisible(bool v) override { toolVisible = v; }
    QList<ListColumn> listViewColumns() const override { return columns; }
    void setListViewColumns(const QList<ListColumn> &v) override { columns = v; }

    /** The same values as `o` would hand the store. */
    bool operator==(const FakeJobSpace &o) const
    {
        return placement() == o.placement() && statusChecked == o.statusChecked && toolChecked == o.toolChecked
            && statusVisible == o.statusVisible && toolVisible == o.toolVisible && leftWidth == o.leftWidth
            && headerHeight == o.headerHeight && columns == o.columns;
    }

    WindowPlacement current{1, 0, -1, -1, -1, -1, {100, 100, 867, 616}};
    ScreenMetrics screenNow{1024, 768, 96};
    int placementsApplied = 0;
    std::optional<WindowShowState> shownAs;
    bool reportsShowState = false;
    bool statusChecked = true, toolChecked = true, statusVisible = true, toolVisible = true;
    int leftWidth = 145, headerHeight = 161;
    QList<ListColumn> columns;
};
