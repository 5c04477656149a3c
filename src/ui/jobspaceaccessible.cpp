#include "jobspaceaccessible.h"

#include <QAccessibleWidget>
#include <QMenu>

namespace {

// Marks the list's pop-up menus.
const char *const ListPopupProperty = "quorlinListPopup";

class JobSpaceAccessible : public QAccessibleWidget
{
public:
    explicit JobSpaceAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return QAccessibleWidget::childCount() + (openPopup() ? 1 : 0); }

    QAccessibleInterface *child(int index) const override
    {
        QMenu *popup = openPopup();
        if (popup && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(popup);
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QMenu *popup = openPopup();
        if (popup && child && child->object() == popup)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    QMenu *openPopup() const
    {
        for (QMenu *menu : widget()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
            if (menu->isVisible() && menu->property(ListPopupProperty).toBool())
                return menu;
        return nullptr;
    }
};

QAccessibleInterface *jobSpaceAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TFormJobSpace") && object && object->isWidgetType())
        return new JobSpaceAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void JobSpaceAccessibility::install()
{
    static const bool installed = (QAccessible::installFactory(jobSpaceAccessible), true);
    Q_UNUSED(installed);
}

void JobSpaceAccessibility::markListPopup(QMenu *menu)
{
    menu->setProperty(ListPopupProperty, true);
}
