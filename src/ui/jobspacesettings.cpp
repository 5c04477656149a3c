#include "jobspacesettings.h"

#include "joblistmodel.h"

#include <QAction>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

TFormJobSpace::SettingsBinding::SettingsBinding(TFormJobSpace &window, int leftWidth, int headerHeight)
    : leftWidth(leftWidth)
    , headerHeight(headerHeight)
    , w(window)
{
}

WindowPlacement TFormJobSpace::SettingsBinding::placement() const
{
    WindowPlacement p;
    p.showCmd = w.isMinimized() ? 2 : w.isMaximized() ? 3 : 1;
    const QRect client = (w.isMinimized() || w.isMaximized()) ? w.normalGeometry() : w.geometry();
    const QMargins frame = frameMargins();
    const QRect outer = client.marginsAdded(frame);
    p.normal = {outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
    return p;
}

ScreenMetrics TFormJobSpace::SettingsBinding::screen() const
{
    const QScreen *s = w.screen();
    if (!s)
        return {};
    const QSize size = s->size() * s->devicePixelRatio();
    return {size.width(), size.height(), qRound(s->logicalDotsPerInch())};
}

void TFormJobSpace::SettingsBinding::applyPlacement(const WindowPlacement &p)
{
    const QMargins frame = frameMargins();
    w.move(p.normal.left, p.normal.top);
    w.resize(qMax(1, p.normal.right - p.normal.left - frame.left() - frame.right()),
             qMax(1, p.normal.bottom - p.normal.top - frame.top() - frame.bottom()));
}

void TFormJobSpace::SettingsBinding::applyShowState(WindowShowState state)
{
    Qt::WindowStates s = w.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == WindowShowState::Minimized)
        s |= Qt::WindowMinimized;
    else if (state == WindowShowState::Maximized)
        s |= Qt::WindowMaximized;
    w.setWindowState(s);
}

bool TFormJobSpace::SettingsBinding::actionShowStatusBarChecked() const
{
    return w.action(QStringLiteral("ActionShowStatusBar"))->isChecked();
}

void TFormJobSpace::SettingsBinding::setActionShowStatusBarChecked(bool checked)
{
    w.action(QStringLiteral("ActionShowStatusBar"))->setChecked(checked);
}

bool TFormJobSpace::SettingsBinding::actionShowToolBarChecked() const
{
    return w.action(QStringLiteral("ActionShowToolBar"))->isChecked();
}

void TFormJobSpace::SettingsBinding::setActionShowToolBarChecked(bool checked)
{
    w.action(QStringLiteral("ActionShowToolBar"))->setChecked(checked);
}

int TFormJobSpace::SettingsBinding::panelLeftWidth() const
{
    return paneSize(w.m_mainSplitter, leftWidth);
}

void TFormJobSpace::SettingsBinding::setPanelLeftWidth(int width)
{
    leftWidth = qMax(0, width);
    setPaneSize(w.m_mainSplitter, leftWidth);
}

int TFormJobSpace::SettingsBinding::panelHeaderHeight() const
{
    return paneSize(w.m_rightSplitter, headerHeight);
}

void TFormJobSpace::SettingsBinding::setPanelHeaderHeight(int height)
{
    headerHeight = qMax(0, height);
    setPaneSize(w.m_rightSplitter, headerHeight);
}

bool TFormJobSpace::SettingsBinding::statusBarVisible() const
{
    return !w.statusBar()->isHidden();
}

void TFormJobSpace::SettingsBinding::setStatusBarVisible(bool visible)
{
    w.statusBar()->setVisible(visible);
}

bool TFormJobSpace::SettingsBinding::toolBarAreaVisible() const
{
    return !w.m_toolBar->isHidden();
}

void TFormJobSpace::SettingsBinding::setToolBarAreaVisible(bool visible)
{
    w.m_toolBar->setVisible(visible);
}

QList<ListColumn> TFormJobSpace::SettingsBinding::listViewColumns() const
{
    QList<ListColumn> columns = w.m_model->columns();
    for (int i = 0; i < columns.size(); ++i)
        columns[i].width = w.m_columnWidths.value(i);
    return columns;
}

void TFormJobSpace::SettingsBinding::setListViewColumns(const QList<ListColumn> &columns)
{
    // The list keeps its eight columns: each takes what the store has for it.
    w.m_model->setColumns(columns);
    for (int i = 0; i < JobListModel::ColumnCount && i < columns.size(); ++i)
        w.m_columnWidths[i] = qMax(0, columns[i].width);
    w.applyColumnWidths();
}

int TFormJobSpace::SettingsBinding::paneSize(const QSplitter *splitter, int given)
{
    const QList<int> sizes = splitter->sizes();
    return splitter->isVisible() && !sizes.isEmpty() ? sizes.first() : given;
}

void TFormJobSpace::SettingsBinding::setPaneSize(QSplitter *splitter, int size)
{
    const int total = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
    splitter->setSizes({size, qMax(total - size - splitter->handleWidth(), 1)});
}

void TFormJobSpace::SettingsBinding::applyPaneSizes()
{
    setPaneSize(w.m_mainSplitter, leftWidth);
    setPaneSize(w.m_rightSplitter, headerHeight);
}

QMargins TFormJobSpace::SettingsBinding::frameMargins() const
{
    const QRect frame = w.frameGeometry();
    const QRect client = w.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}
