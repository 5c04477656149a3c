#pragma once

#include "formstorage.h"
#include "jobspace.h"

class QSplitter;

/**
 * The window as the settings store sees it (the section "Manager"): its
 * placement and show state, the bars and their check marks, the sizes of the
 * two panes and the list's columns. It also keeps the panes' sizes while the
 * window is hidden or not yet laid out, so that the operator's sizes stay.
 */
class TFormJobSpace::SettingsBinding : public JobSpaceBinding
{
public:
    SettingsBinding(TFormJobSpace &window, int leftWidth, int headerHeight);

    WindowPlacement placement() const override;
    ScreenMetrics screen() const override;
    void applyPlacement(const WindowPlacement &p) override;
    void applyShowState(WindowShowState state) override;

    bool actionShowStatusBarChecked() const override;
    void setActionShowStatusBarChecked(bool checked) override;
    bool actionShowToolBarChecked() const override;
    void setActionShowToolBarChecked(bool checked) override;
    int panelLeftWidth() const override;
    void setPanelLeftWidth(int width) override;
    int panelHeaderHeight() const override;
    void setPanelHeaderHeight(int height) override;
    bool statusBarVisible() const override;
    void setStatusBarVisible(bool visible) override;
    bool toolBarAreaVisible() const override;
    void setToolBarAreaVisible(bool visible) override;

    QList<ListColumn> listViewColumns() const override;
    void setListViewColumns(const QList<ListColumn> &columns) override;

    /** The splitters take their stored sizes once they have their own size. */
    void applyPaneSizes();

    /** The folder pane's width and the list's height, as last set or dragged. */
    int leftWidth;
    int headerHeight;

private:
    // Until the window has been laid out, a pane has the size it was given.
    static int paneSize(const QSplitter *splitter, int given);
    static void setPaneSize(QSplitter *splitter, int size);
    QMargins frameMargins() const;

    TFormJobSpace &w;
};
